/*
 * Holds a child at a set distance from its parent's right edge by filtering the parent's resize
 * events.
 */
#include "widgets/anchors.h"

#include <QEvent>
#include <QWidget>

namespace {

class RightAnchor : public QObject
{
public:
    RightAnchor(QWidget *child, int distance) : QObject(child), m_child(child), m_distance(distance)
    {
        child->parentWidget()->installEventFilter(this);
        Place();
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            Place();
        return false;
    }

private:
    void Place()
    {
        // Parent 400 wide, distance 11, child 80: left is 309.
        const int left = m_child->parentWidget()->width() - m_distance - m_child->width();
        m_child->move(left, m_child->y());
    }

    QWidget *m_child;
    int m_distance;
};

} // namespace

void AnchorRight(QWidget *child, int distance)
{
    // The child owns the anchor, which is deleted with it.
    new RightAnchor(child, distance);
}

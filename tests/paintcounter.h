// Counts the paints a widget receives.
#ifndef LINESCOPE_TEST_PAINTCOUNTER_H
#define LINESCOPE_TEST_PAINTCOUNTER_H

#include <QEvent>
#include <QObject>
#include <QWidget>

// Installs itself as an event filter on the widget and adds one for each paint event, always
// returning false so that the widget still gets the event.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int Count() const { return m_count; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_count;
        return false;
    }

private:
    int m_count = 0;
};

#endif

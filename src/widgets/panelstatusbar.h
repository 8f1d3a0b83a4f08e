#ifndef LINESCOPE_PANELSTATUSBAR_H
#define LINESCOPE_PANELSTATUSBAR_H

#include <QFrame>
#include <QList>
#include <QStatusBar>

class QLabel;

// A status bar of independent text panels. QStatusBar::showMessage would hide
// them, so texts are only ever set on the panels themselves.
class PanelStatusBar : public QStatusBar
{
    Q_OBJECT

public:
    explicit PanelStatusBar(QWidget *parent = nullptr);

    // A panel of the given width; the last one added may take the rest.
    QLabel *AddPanel(int width, QFrame::Shadow bevel, const QString &text, bool fill = false);
    QLabel *Panel(int index) const { return m_panels.value(index); }
    int PanelCount() const { return m_panels.size(); }

private:
    QList<QLabel *> m_panels;
};

#endif

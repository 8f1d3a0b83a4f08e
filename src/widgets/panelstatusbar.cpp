#include "widgets/panelstatusbar.h"

#include <QLabel>

PanelStatusBar::PanelStatusBar(QWidget *parent) : QStatusBar(parent) {}

QLabel *PanelStatusBar::AddPanel(int width, QFrame::Shadow bevel, const QString &text, bool fill)
{
    auto *panel = new QLabel(text, this);
    // Panels show texts of the camera library, which must not be taken
    // for markup.
    panel->setTextFormat(Qt::PlainText);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(bevel);
    if (fill)
        panel->setMinimumWidth(width);
    else
        panel->setFixedWidth(width);
    addWidget(panel, fill ? 1 : 0);
    m_panels.append(panel);
    return panel;
}

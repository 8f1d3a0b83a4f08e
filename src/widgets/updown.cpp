#include "widgets/updown.h"

#include <QContextMenuEvent>
#include <QLineEdit>

UpDown::UpDown(QWidget *parent) : QSpinBox(parent)
{
    // Only the arrows show; the number lives in the associate. The hidden
    // edit would still take the keys of the focused spinner: typed, pasted
    // or deleted text would become a position no step was asked about.
    lineEdit()->hide();
    lineEdit()->setReadOnly(true);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    connect(this, &QSpinBox::valueChanged, this, &UpDown::ShowPosition);
}

void UpDown::SetAssociate(QLineEdit *edit)
{
    m_associate = edit;
    ShowPosition(value());
    connect(edit, &QLineEdit::editingFinished, this, &UpDown::TakeTypedPosition);
}

// One step at a time, so that each is offered to ChangingEx; no wrap-around.
void UpDown::stepBy(int steps)
{
    const int direction = steps > 0 ? updUp : updDown;
    const int unit = steps > 0 ? 1 : -1;
    for (int i = 0; i != steps; i += unit) {
        const int next = value() + unit;
        if (next < minimum() || next > maximum())
            return;
        bool allow = true;
        emit ChangingEx(allow, static_cast<short>(next), direction);
        if (!allow)
            return;
        setValue(next);
    }
}

// The spin box's own menu offers pasting and stepping; an up-down has none.
void UpDown::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
}

void UpDown::TakeTypedPosition()
{
    bool isNumber = false;
    const int typed = m_associate->text().trimmed().toInt(&isNumber);
    if (isNumber)
        setValue(qBound(minimum(), typed, maximum()));
    ShowPosition(value());
}

void UpDown::ShowPosition(int position)
{
    if (m_associate)
        m_associate->setText(QString::number(position));
}

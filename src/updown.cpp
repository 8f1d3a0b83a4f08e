/*
 * Keeps a spin box's value and a separate edit in step: value changes are written to the edit, a
 * finished entry is clamped and becomes the value. Only stepBy asks ChangingEx first.
 */
#include "updown.h"

#include <QLineEdit>

UpDown::UpDown(QWidget *parent) : QSpinBox(parent)
{
    // Only the arrows show; the number lives in the associate.
    lineEdit()->hide();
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
    // For steps = -3, i runs 0, -1, -2; for 0 nothing happens.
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

void UpDown::TakeTypedPosition()
{
    bool isNumber = false;
    const int typed = m_associate->text().trimmed().toInt(&isNumber);
    if (isNumber)
        setValue(qBound(minimum(), typed, maximum()));
    // Needed even after setValue, which signals nothing when the value stays the same: with 100 as
    // maximum and value, a typed 150 would otherwise remain.
    ShowPosition(value());
}

void UpDown::ShowPosition(int position)
{
    if (m_associate)
        m_associate->setText(QString::number(position));
}

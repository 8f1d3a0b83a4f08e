#ifndef LINESCOPE_UPDOWN_H
#define LINESCOPE_UPDOWN_H

#include <QSpinBox>

class QLineEdit;

// The arrows of a spinner whose position is shown in a separate edit, its
// associate. Before each step the user makes, ChangingEx is asked and may
// refuse it; a position set from code asks nothing. The spinner itself
// takes no text: only its arrows, the Up, Down and Page keys and the wheel
// move it. A number typed into the associate becomes the position, held
// within the spinner's own range.
class UpDown : public QSpinBox
{
    Q_OBJECT

public:
    enum Direction { updNone, updUp, updDown };

    explicit UpDown(QWidget *parent = nullptr);

    void SetAssociate(QLineEdit *edit);
    // A number typed into the associate becomes the position when the edit
    // loses the focus or Return is pressed; this takes it at once, for a
    // handler that must act on what the edit shows.
    void TakeTypedPosition();
    int Position() const { return value(); }
    void SetPosition(int position) { setValue(position); }

    void stepBy(int steps) override;

signals:
    void ChangingEx(bool &AllowChange, short NewValue, int Direction);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void ShowPosition(int position);

    QLineEdit *m_associate = nullptr;
};

#endif

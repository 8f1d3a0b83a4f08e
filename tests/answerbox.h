// Answers the modal message boxes that open while it lives, by pressing the
// button of the text given, and keeps what each asked: for a question that
// comes inside a call the test makes (a close, a menu entry).
#ifndef LINESCOPE_ANSWERBOX_H
#define LINESCOPE_ANSWERBOX_H

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

class AnswerBoxes : public QObject
{
public:
    explicit AnswerBoxes(const QString &button) : m_button(button)
    {
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &AnswerBoxes::Answer);
        timer->start(10);
    }

    // "text | informative text" of each box answered, in order.
    QStringList asked;

private:
    void Answer()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        asked << box->text() + " | " + box->informativeText();
        for (QAbstractButton *button : box->buttons())
            if (button->text() == m_button) {
                button->click();
                return;
            }
        box->reject(); // no such button: the test sees the question in asked
    }

    QString m_button;
};

#endif

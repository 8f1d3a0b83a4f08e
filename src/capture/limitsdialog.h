// The recording's limits, asked before it starts: "Stop after [N] lines",
// "Stop after [T] seconds", either, both or neither, and for TIFF the
// page's length. It says where the files go, what is free there and what
// the recording is expected to take, as the numbers change; a number it
// cannot take keeps Record off and says why.
#ifndef LINESCOPE_LIMITSDIALOG_H
#define LINESCOPE_LIMITSDIALOG_H

#include "capture/recorder.h"

#include <QDialog>
#include <QList>

#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class LimitsDialog : public QDialog
{
    Q_OBJECT

public:
    // path: the recording's first file; linesPerSecond: the rate now, 0
    // when no lines come; pageLines: a TIFF page's length to start with.
    LimitsDialog(const QString &path, uint64_t linesPerSecond, int pageLines, QWidget *parent);

    // What was chosen, once accepted: a limit of 0 is none.
    Recorder::Limits Limits() const;
    int PageLines() const;

private:
    // A number with its unit; a limit's row has a box, ticked once its
    // number is edited, and its number counts only while ticked.
    struct NumberRow
    {
        QCheckBox *box; // null: the number always counts
        QLineEdit *edit;
        uint64_t least;
        uint64_t most;
        QString unit;
        QString name; // before a refusal, where the unit is not enough
    };
    QWidget *AddNumberRow(NumberRow &row, uint64_t value);
    uint64_t ValueOf(const NumberRow &row) const;
    QString RefusalOf(const NumberRow &row) const;
    void Update();

    QString m_path;
    uint64_t m_linesPerSecond;
    NumberRow m_lines;
    NumberRow m_seconds;
    NumberRow m_page{};
    QLabel *m_expected;
    QLabel *m_refusal;
    QPushButton *m_record = nullptr;
};

#endif

#include "capture/limitsdialog.h"

#include "capture/recordingrules.h"
#include "core/texts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStorageInfo>

namespace {

constexpr uint64_t StartLines = 100000;
constexpr uint64_t StartSeconds = 60;

QString FreeText(const QString &folder)
{
    const QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady())
        return "Free there: unknown";
    return QString("Free there: %1 of %2 on %3")
        .arg(BinarySizeText(uint64_t(storage.bytesAvailable())), BinarySizeText(uint64_t(storage.bytesTotal())),
             storage.rootPath());
}

} // namespace

LimitsDialog::LimitsDialog(const QString &path, uint64_t linesPerSecond, int pageLines, QWidget *parent)
    : QDialog(parent), m_path(path), m_linesPerSecond(linesPerSecond),
      m_lines{new QCheckBox("Stop after"), new QLineEdit, 1, MostLimitLines, "lines", {}},
      m_seconds{new QCheckBox("Stop after"), new QLineEdit, 1, MostLimitSeconds, "seconds", {}}, m_expected(new QLabel),
      m_refusal(new QLabel)
{
    setWindowTitle("Recording limits");
    m_lines.box->setObjectName("stopAfterLines");
    m_lines.edit->setObjectName("lines");
    m_seconds.box->setObjectName("stopAfterSeconds");
    m_seconds.edit->setObjectName("seconds");
    m_expected->setObjectName("expected");
    m_refusal->setObjectName("refusal");
    m_expected->setWordWrap(true);
    m_refusal->setWordWrap(true);
    m_refusal->setStyleSheet("color: #b00000");
    m_refusal->hide();

    const QString folder = QFileInfo(path).absolutePath();
    auto *form = new QFormLayout(this);
    form->addRow(new QLabel("Every line into " + FormatOfPath(path)->filesText(QFileInfo(path))));
    auto *where = new QLabel("Folder: " + folder);
    where->setObjectName("folder");
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(where);
    auto *free = new QLabel(FreeText(folder));
    free->setObjectName("free");
    form->addRow(free);
    form->addRow(m_lines.box, AddNumberRow(m_lines, StartLines));
    form->addRow(m_seconds.box, AddNumberRow(m_seconds, StartSeconds));
    QWidget::setTabOrder(m_lines.box, m_lines.edit);
    QWidget::setTabOrder(m_lines.edit, m_seconds.box);
    QWidget::setTabOrder(m_seconds.box, m_seconds.edit);
    // Only a TIFF recording has pages.
    if (FormatOfPath(path)->inPages) {
        m_page = {nullptr, new QLineEdit, uint64_t(MinPageLines), uint64_t(MaxPageLines), "lines", "Pages"};
        m_page.edit->setObjectName("pageLines");
        form->addRow("Pages of", AddNumberRow(m_page, uint64_t(pageLines)));
        QWidget::setTabOrder(m_seconds.edit, m_page.edit);
    }
    form->addRow(m_expected);
    form->addRow(m_refusal);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_record = buttons->button(QDialogButtonBox::Ok);
    m_record->setText("Record");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    Update();
}

// The edit and its unit, side by side; typing into it ticks its box.
QWidget *LimitsDialog::AddNumberRow(NumberRow &row, uint64_t value)
{
    auto *field = new QWidget;
    auto *line = new QHBoxLayout(field);
    line->setContentsMargins(0, 0, 0, 0);
    row.edit->setText(QString::number(value));
    line->addWidget(row.edit, 1);
    line->addWidget(new QLabel(row.unit));
    if (row.box) {
        QCheckBox *box = row.box;
        connect(row.edit, &QLineEdit::textEdited, box, [box] { box->setChecked(true); });
        connect(box, &QCheckBox::toggled, this, &LimitsDialog::Update);
    }
    connect(row.edit, &QLineEdit::textChanged, this, &LimitsDialog::Update);
    return field;
}

// 0 while its box is off or its number is refused.
uint64_t LimitsDialog::ValueOf(const NumberRow &row) const
{
    if (!row.edit || (row.box && !row.box->isChecked()))
        return 0;
    const TypedNumber typed = ReadTypedNumber(row.edit->text(), row.least, row.most, row.unit);
    return typed.refusal.isEmpty() ? typed.value : 0;
}

QString LimitsDialog::RefusalOf(const NumberRow &row) const
{
    if (!row.edit || (row.box && !row.box->isChecked()))
        return {};
    const QString refusal = ReadTypedNumber(row.edit->text(), row.least, row.most, row.unit).refusal;
    return refusal.isEmpty() || row.name.isEmpty() ? refusal : row.name + ": " + refusal;
}

Recorder::Limits LimitsDialog::Limits() const
{
    return {.lines = ValueOf(m_lines), .seconds = ValueOf(m_seconds)};
}

int LimitsDialog::PageLines() const
{
    return m_page.edit ? int(ValueOf(m_page)) : DefaultPageLines;
}

void LimitsDialog::Update()
{
    QStringList refusals;
    for (const NumberRow *row : {&m_lines, &m_seconds, &m_page})
        if (const QString refusal = RefusalOf(*row); !refusal.isEmpty())
            refusals << refusal;
    m_refusal->setText(refusals.join('\n'));
    m_refusal->setVisible(!refusals.isEmpty());
    m_record->setEnabled(refusals.isEmpty());
    m_expected->setText(refusals.isEmpty() ? ExpectedRecordingText(m_path, Limits(), m_linesPerSecond) : QString());
}

/*
 * Emits Change only for index changes made outside SetItemIndex, AddItem and Clear, which hold
 * m_fromCode set while they run.
 */
#include "widgets/picklist.h"

namespace {

// Marks the changes made inside one call as the program's own.
class FromCode
{
public:
    explicit FromCode(bool &flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    // Restores the earlier value, not false, so a nested call leaves the outer one silent.
    ~FromCode() { m_flag = m_was; }

private:
    bool &m_flag;
    bool m_was;
};

} // namespace

PickList::PickList(QWidget *parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_fromCode)
            emit Change();
    });
}

void PickList::SetItemIndex(int index)
{
    if (index < 0 || index >= count())
        return;
    FromCode silent(m_fromCode);
    setCurrentIndex(index);
}

void PickList::AddItem(const QString &text)
{
    FromCode silent(m_fromCode);
    // The first entry added to an empty list becomes current, which signals.
    addItem(text);
}

void PickList::Clear()
{
    FromCode silent(m_fromCode);
    clear();
}

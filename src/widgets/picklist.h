#ifndef LINESCOPE_PICKLIST_H
#define LINESCOPE_PICKLIST_H

#include <QComboBox>

// A pick-from-list combo box whose Change() runs for the user's choice of
// another entry only. QComboBox also signals when entries are added, when it
// is cleared and when its index is set from code; filling and selecting from
// code go through the methods here, which stay silent.
class PickList : public QComboBox
{
    Q_OBJECT

public:
    explicit PickList(QWidget *parent = nullptr);

    int ItemIndex() const { return currentIndex(); }
    // An index past either end leaves the selection as it was.
    void SetItemIndex(int index);
    void AddItem(const QString &text);
    void Clear();

signals:
    void Change();

private:
    bool m_fromCode = false;
};

#endif

// A combo box whose items carry typed values owned by the member: from
// AddItem until ReleaseItemData or the death of the control.
// User-interface thread only.
#pragma once

#include <QComboBox>
#include <QVariant>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "afx/AFX_Ctrl.h"
#include "glo/GLO_Exception.h"

namespace afx {

class ComboBoxBase_t : public Ctrl_t<QComboBox> {
public:
    // Frees the item values; nothing to free here.
    virtual void ReleaseItemData() {}
    // Widens the drop-down list to its longest item.
    void AdjustDroppedWidth();

protected:
    // The control's index for a new item: alphabetical (without regard to
    // case) when the control has the dynamic property "sorted", else last.
    int InsertText(const std::string& text);
    void OnControlDestroyed() override { ReleaseItemData(); }
};

template <typename T>
class ComboBox_t : public ComboBoxBase_t {
public:
    ~ComboBox_t() override { ReleaseItemData(); }

    int AddItem(const std::string& text, const T& value) {
        const int index = InsertText(text);
        glo::Check(index >= 0, __FILE__, 120);
        Get()->setItemData(index, QVariant::fromValue<quintptr>(0));
        glo::Check(Get()->itemData(index).isValid(), __FILE__, 122);
        glo::Check(Store(index, value), __FILE__, 123);
        return index;
    }

    void SetItemValue(int index, const T& value) {
        CheckIndex(index);
        Store(index, value);
    }

    const T& GetItemValue(int index) const {
        CheckIndex(index);
        const T* value = At(index);
        glo::Check(value != nullptr, __FILE__, 151);
        return *value;
    }

    void CheckIndex(int index) const {
        if (index == -1 || index >= Get()->count()) {
            throw glo::OutOfRange_t(__FILE__, 197, {});
        }
    }

    // Also runs when the control dies (then only the values are freed).
    void ReleaseItemData() override {
        if (QComboBox* combo = Get()) {
            for (int i = 0; i < combo->count(); ++i) {
                Free(i);
            }
            combo->clear();
        }
        owned_.clear();
    }

private:
    const T* At(int index) const {
        return reinterpret_cast<const T*>(Get()->itemData(index).template value<quintptr>());
    }

    void Free(int index) {
        const T* value = At(index);
        Get()->setItemData(index, QVariant::fromValue<quintptr>(0));
        std::erase_if(owned_, [value](const std::unique_ptr<T>& p) { return p.get() == value; });
    }

    bool Store(int index, const T& value) {
        Free(index);
        owned_.push_back(std::make_unique<T>(value));
        const auto pointer = reinterpret_cast<quintptr>(owned_.back().get());
        Get()->setItemData(index, QVariant::fromValue(pointer));
        return Get()->itemData(index).template value<quintptr>() == pointer;
    }

    std::vector<std::unique_ptr<T>> owned_;
};

}  // namespace afx

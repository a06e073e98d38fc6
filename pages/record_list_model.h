#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariant>
#include <utility>

// A page's list of records: row 0 is the header row. Each row gives its record under
// Qt::UserRole (for the delegate) and a plain text of the row under Qt::DisplayRole and
// Qt::AccessibleTextRole (for screen readers and UI automation). The model keeps its own copy
// of the list: a refresh builds a new model, and a list rebuilt underneath never changes what
// an existing model shows.
template <typename Item>
class record_list_model_c : public QAbstractListModel {
public:
    using row_text_f = QString (*)(const Item& item, int row);

    record_list_model_c(QList<Item> list, row_text_f row_text, QObject* parent)
        : QAbstractListModel(parent), list_(std::move(list)), row_text_(row_text) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(list_.size());
    }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
        const Item* row = index.isValid() ? item(index.row()) : nullptr;
        if (!row) {
            return {};
        }
        switch (role) {
            case Qt::UserRole:
                return QVariant::fromValue(*row);
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                return row_text_(*row, index.row());
            default:
                return {};
        }
    }

    // The record of `row`, or nullptr outside the list.
    const Item* item(int row) const {
        return row >= 0 && row < list_.size() ? &list_[row] : nullptr;
    }

private:
    QList<Item> list_;
    row_text_f row_text_;
};

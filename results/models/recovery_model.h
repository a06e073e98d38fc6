#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <array>

#include "results/models/recovery_item.h"

// The file table: one row per found file of the folder shown, five columns (tick, name,
// size, two dates). Holds its rows; a new folder means a new model.
//
// Roles: Qt::UserRole gives the row's recovery_item_s (what the delegate paints from);
// Qt::DisplayRole the cell's plain text (nothing for the tick column); Qt::AccessibleTextRole
// the same, and for the tick column the whole row's text; Qt::CheckStateRole of column 0 the
// tick, which setData may change.
class recovery_model_c : public QAbstractTableModel {
    Q_OBJECT
public:
    enum column_e : int { column_check = 0, column_name, column_size, column_date1, column_date2 };
    static constexpr int column_total = 5;

    explicit recovery_model_c(QList<recovery_item_s> items = {}, QObject* parent = nullptr);
    ~recovery_model_c() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Ticks or unticks one row.
    void set_check(int row, bool value);
    // Ticks or unticks every row. The sort toggles start again, as for a fresh table.
    void check_all(bool value);
    // Flips the column's toggle and sorts the rows by that column's key: ascending when the
    // toggle is now on, descending when off. Column 0 (and any other) sorts nothing.
    void sort_by_column(int column);

    // The rows in table order, ticks included.
    const QList<recovery_item_s>& item_list() const { return items_; }
    // The column's toggle: true after an ascending sort.
    bool toggle(int column) const;

    // A cell's plain text.
    static QString cell_text(const recovery_item_s& item, int column);
    // What is known to be lost of the file's data, in the user's language; empty when it is
    // intact or was not judged.
    static QString condition_text(const recovery_item_s& item);

private:
    QList<recovery_item_s> items_;
    std::array<bool, column_total> toggles_{};
};

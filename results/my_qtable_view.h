#pragma once

#include <QTableView>

// The file table's view. Moving through the rows with the keyboard never changes a tick (it
// reports the move with row_moved, for the preview); the space bar ticks or unticks the
// current row, through the model's check state of column 0.
class MyQTableView : public QTableView {
    Q_OBJECT
public:
    explicit MyQTableView(QWidget* parent = nullptr);
    ~MyQTableView() override;

signals:
    // A key moved the current row to `index`.
    void row_moved(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

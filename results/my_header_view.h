#pragma once

#include <QHeaderView>
#include <QPixmap>

// The file table's horizontal header: paints the captions and a check-all box, and turns a
// press on the box into check_all and a press on a caption into sort_column. Sections are
// found by their position (logicalIndexAt), so a table scrolled sideways hits the section
// under the pointer.
class MyHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit MyHeaderView(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~MyHeaderView() override;

    QSize sizeHint() const override;

    bool all_ticked() const { return all_ticked_; }
    // Sets the box without emitting check_all (after the table was refilled).
    void set_all_ticked(bool value);

signals:
    void check_all(bool value);
    void sort_column(int column);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;

private:
    QPixmap unticked_;
    QPixmap ticked_;
    bool all_ticked_ = false;
};

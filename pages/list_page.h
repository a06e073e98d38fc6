#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>

class QAbstractItemDelegate;
class QAbstractItemModel;
class QListView;
class QPushButton;

// What the disk and volume pages share: a list of records under a title, and the back,
// refresh and scan buttons below it. Each page brings its model, delegate and choice.
class list_page_c : public QWidget {
    Q_OBJECT
public:
    ~list_page_c() override;

    QPushButton* btn_back = nullptr;
    QPushButton* btn_refresh = nullptr;
    QPushButton* btn_scan = nullptr;

signals:
    void back_clicked();
    void refresh_clicked();
    void scan_clicked();

protected:
    struct look_s {
        const char* object_name;
        QSize size;
        const char* list_name;
        QString list_accessible_name;
    };
    list_page_c(const look_s& look, std::unique_ptr<QAbstractItemDelegate> delegate,
                QWidget* parent);

    QListView* list_view() const { return list_; }
    // Shows `model` in place of the previous one, which is destroyed.
    void show_model(std::unique_ptr<QAbstractItemModel> model);
    QAbstractItemModel* model() const { return model_.get(); }

    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QListView* list_ = nullptr;
    std::unique_ptr<QAbstractItemDelegate> delegate_;
    std::unique_ptr<QAbstractItemModel> model_;
};

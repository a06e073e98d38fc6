#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The first page: a start button (a new scan) and a resume button (a saved scan result),
// with three lines of introduction painted below. It decides nothing: the main window
// answers its signals.
class home_window_c : public QWidget {
    Q_OBJECT
public:
    explicit home_window_c(QWidget* parent = nullptr);

    QPushButton* btn_start = nullptr;
    QPushButton* btn_resume = nullptr;
    QLabel* lbl_wenzi = nullptr;  // kept hidden: its picture is painted instead

signals:
    void start_clicked();
    void resume_clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// Top of a home-page button on a page of height `page_height`: the button's bottom sits at
// 55 % of the page height from the bottom (truncated toward zero).
int home_button_y(int page_height, int button_height);
// Top of the hidden picture label: 60 pixels above the bottom.
int home_label_y(int page_height, int label_height);
// Baseline of introduction line `line` (0, 1, 2): 190, 140 and 90 pixels above the bottom.
int home_text_y(int page_height, int line);

#pragma once
// The help window: the manual's pages in a browser with Back, Forward and Contents.
#include <QWidget>

#include <memory>

namespace Ui {
class HelpWindow;
}

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);
    ~HelpWindow() override;

    // Shows the page (a manual URL, with or without an anchor) and brings the window to the front.
    void showTopic(const QUrl& url);
    QUrl source() const;

private:
    std::unique_ptr<Ui::HelpWindow> ui;
};

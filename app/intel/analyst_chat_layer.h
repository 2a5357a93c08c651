#pragma once

#include <QObject>
#include <QPointer>
#include <QPushButton>

#include <memory>

class QWidget;

namespace torvane {

class AnalystChatModel;
class AnalystChatWindow;
class ApiClient;

// The analyst chat over a view (the intelligence list): the "代阅读" button 18 px from its
// bottom right corner and the chat window above it, both kept in place as the view resizes.
// They are children of the view, so they show only with it; the chat's model lives as long as
// this layer (the panel), whatever the view shows meanwhile.
class AnalystChatLayer : public QObject {
    Q_OBJECT
public:
    AnalystChatLayer(std::shared_ptr<ApiClient> api, QWidget* host);
    // The window goes before the model it reads.
    ~AnalystChatLayer() override;

    AnalystChatModel& model() { return *model_; }
    AnalystChatWindow* window() const;
    QPushButton* button() const { return button_; }

    static constexpr int kButtonMargin = 18;
    static constexpr int kButtonHeight = 40;
    // What a list under the button keeps free at its end, so that its last row can be
    // scrolled clear of the button.
    static constexpr int kClearance = kButtonHeight + kButtonMargin + 8;
    static constexpr int kWindowBottom = 84; // the window's distance from the bottom

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QWidget* host_;
    std::unique_ptr<AnalystChatModel> model_;
    QPointer<QPushButton> button_;
    QPointer<AnalystChatWindow> window_;
};

} // namespace torvane

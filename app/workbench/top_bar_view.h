#pragma once

#include "workbench/model/workbench_types.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QMenu;
class QToolButton;

namespace torvane {

class ElidedLine;
class WorkbenchScreenState;

// The strip across the top of the workbench: the way back to the main pane, who is signed in
// (a click opens the profile), the open conversation's title, the education edition's grade
// and track, the buttons of the panels the screen can open and the "更多" menu. It decides
// nothing: each control emits its request, which the screen carries out.
class TopBarView : public QWidget {
    Q_OBJECT
public:
    explicit TopBarView(WorkbenchScreenState& state, QWidget* parent = nullptr);

    void refresh(const WorkbenchChanges& changes);
    QString titleText() const;
    QMenu* moreMenu() const { return menu_; }
    // The subject of the open teacher ("" unless a digital employee whose name holds a subject
    // word is open).
    QString currentSubject() const;

    static constexpr int kHeight = 52;

signals:
    void profileRequested();
    void passwordRequested();
    void feedbackRequested();
    void checkUpdateRequested();
    void aboutRequested();
    void switchAccountRequested();
    void logoutRequested();
    void approvalsRequested();
    void taskBoardRequested();
    void inboxRequested();
    // The learning dashboard, for a subject or ("") for all.
    void dashboardRequested(const QString& subject);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* textButton(const char* name, const QString& icon, const QString& text);
    void buildMenu();
    void refreshUser();
    void refreshControls();
    void refreshGrade();

    WorkbenchScreenState& state_;
    QToolButton* back_;
    QWidget* user_;
    QLabel* avatar_;
    QLabel* name_;
    QLabel* role_;
    QLabel* subtitle_;
    ElidedLine* title_;
    QWidget* gradeBox_;
    QComboBox* grade_;
    QComboBox* track_;
    QToolButton* approvals_;
    QToolButton* taskBoard_;
    QToolButton* inbox_;
    QLabel* inboxBadge_;
    QToolButton* dashboard_;
    QToolButton* subjectDashboard_;
    QToolButton* more_;
    QLabel* updateDot_;
    QMenu* menu_;
};

} // namespace torvane

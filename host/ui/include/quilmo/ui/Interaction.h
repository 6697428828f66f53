#pragma once
// Every modal interaction with the user (file dialogs, message boxes, a
// dialog's exec, the keyboard-modifier query) goes through this one service,
// so tests can answer them without a person.

#include <QMessageBox>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QWidget;

namespace quilmo::ui {

class Interaction {
public:
    virtual ~Interaction() = default;
    // Empty text when the user cancels. `selectedFilter` receives the chosen filter.
    virtual QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter, QString* selectedFilter = nullptr);
    virtual QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter, QString* selectedFilter = nullptr);
    virtual QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir);
    virtual QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton);
    virtual void information(QWidget* parent, const QString& title, const QString& text);
    virtual void warning(QWidget* parent, const QString& title, const QString& text);
    virtual void critical(QWidget* parent, const QString& title, const QString& text);
    // Runs a modal dialog; returns its result code (QDialog::Accepted or Rejected).
    virtual int execDialog(QDialog* dialog);
    virtual Qt::KeyboardModifiers keyboardModifiers();
};

// The process-wide service. setInteraction(nullptr) restores the real one;
// the caller keeps ownership of what it installs.
Interaction& interaction();
void setInteraction(Interaction* service);

// A scripted stand-in for tests: answers come from queues (an empty queue gives
// a cancel / Rejected / No), and every call is recorded.
class ScriptedInteraction : public Interaction {
public:
    struct Call {
        QString kind;     // "open", "save", "dir", "question", "information", "warning", "critical", "exec"
        QString caption;  // dialog caption or message box title
        QString text;     // message text, start folder or filter
    };

    std::deque<QString> fileAnswers;                    // open, save and folder dialogs
    std::deque<QString> filterAnswers;                  // selected filters, in step with fileAnswers
    std::deque<QMessageBox::StandardButton> questionAnswers;
    // Runs on the dialog before its result is returned (may fill its fields).
    std::deque<std::function<int(QDialog*)>> dialogAnswers;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    std::vector<Call> calls;

    QString getOpenFileName(QWidget*, const QString& caption, const QString& dir, const QString& filter,
                            QString* selectedFilter) override;
    QString getSaveFileName(QWidget*, const QString& caption, const QString& dir, const QString& filter,
                            QString* selectedFilter) override;
    QString getExistingDirectory(QWidget*, const QString& caption, const QString& dir) override;
    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override;
    void information(QWidget*, const QString& title, const QString& text) override;
    void warning(QWidget*, const QString& title, const QString& text) override;
    void critical(QWidget*, const QString& title, const QString& text) override;
    int execDialog(QDialog* dialog) override;
    Qt::KeyboardModifiers keyboardModifiers() override { return modifiers; }

    std::vector<Call> callsOf(const QString& kind) const;

private:
    QString nextFile(QString* selectedFilter);
};

// Installs a ScriptedInteraction for the lifetime of this object.
class ScopedScriptedInteraction {
public:
    ScopedScriptedInteraction() { setInteraction(&script); }
    ~ScopedScriptedInteraction() { setInteraction(nullptr); }
    ScriptedInteraction script;
};

}  // namespace quilmo::ui

/*
 * Forwards every modal interaction to Qt's file dialogs, message boxes, QDialog::exec and
 * QApplication. A process-wide pointer selects which service interaction() returns. The scripted
 * service records each call in order and answers it from its queues instead of showing anything.
 * Its three file dialogs share one answer queue and one filter queue, and each call takes from
 * both.
 */
#include "quilmo/ui/Interaction.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>

namespace quilmo::ui {

QString Interaction::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                     const QString& filter, QString* selectedFilter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter);
}

QString Interaction::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                     const QString& filter, QString* selectedFilter) {
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter);
}

QString Interaction::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) {
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

QMessageBox::StandardButton Interaction::question(QWidget* parent, const QString& title, const QString& text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton) {
    return QMessageBox::question(parent, title, text, buttons, defaultButton);
}

void Interaction::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

void Interaction::warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}

void Interaction::critical(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

int Interaction::execDialog(QDialog* dialog) { return dialog->exec(); }

Qt::KeyboardModifiers Interaction::keyboardModifiers() { return QApplication::keyboardModifiers(); }

namespace {
Interaction g_default;
// The pointer starts at the built-in default, so interaction() never dereferences null.
Interaction* g_current = &g_default;
}  // namespace

Interaction& interaction() { return *g_current; }

// Nothing is owned or deleted here; null reinstates the default.
void setInteraction(Interaction* service) { g_current = service ? service : &g_default; }

// Each queue is popped on its own. A filter answer is consumed even when the caller passes no
// selectedFilter, which keeps filterAnswers in step with fileAnswers. For example, with
// fileAnswers {"a.oct"} and filterAnswers {"OCT (*.oct)"}, the first open returns "a.oct" and sets
// the filter. A second open returns an empty text, which is a cancel, and leaves selectedFilter
// untouched.
QString ScriptedInteraction::nextFile(QString* selectedFilter) {
    QString answer;
    if (!fileAnswers.empty()) {
        answer = fileAnswers.front();
        fileAnswers.pop_front();
    }
    if (!filterAnswers.empty()) {
        if (selectedFilter) *selectedFilter = filterAnswers.front();
        filterAnswers.pop_front();
    }
    return answer;
}

QString ScriptedInteraction::getOpenFileName(QWidget*, const QString& caption, const QString& dir,
                                             const QString& filter, QString* selectedFilter) {
    // The folder and the filter are recorded joined by "|". For example, "/data" and "*.oct" give
    // "/data|*.oct".
    calls.push_back({"open", caption, dir + "|" + filter});
    return nextFile(selectedFilter);
}

QString ScriptedInteraction::getSaveFileName(QWidget*, const QString& caption, const QString& dir,
                                             const QString& filter, QString* selectedFilter) {
    calls.push_back({"save", caption, dir + "|" + filter});
    return nextFile(selectedFilter);
}

QString ScriptedInteraction::getExistingDirectory(QWidget*, const QString& caption, const QString& dir) {
    calls.push_back({"dir", caption, dir});
    // Passes no filter pointer but still consumes one filter answer.
    return nextFile(nullptr);
}

QMessageBox::StandardButton ScriptedInteraction::question(QWidget*, const QString& title, const QString& text,
                                                          QMessageBox::StandardButtons,
                                                          QMessageBox::StandardButton) {
    calls.push_back({"question", title, text});
    // With no scripted answer the result is No, whatever buttons or default were asked for.
    if (questionAnswers.empty()) return QMessageBox::No;
    auto a = questionAnswers.front();
    questionAnswers.pop_front();
    return a;
}

void ScriptedInteraction::information(QWidget*, const QString& title, const QString& text) {
    calls.push_back({"information", title, text});
}

void ScriptedInteraction::warning(QWidget*, const QString& title, const QString& text) {
    calls.push_back({"warning", title, text});
}

void ScriptedInteraction::critical(QWidget*, const QString& title, const QString& text) {
    calls.push_back({"critical", title, text});
}

int ScriptedInteraction::execDialog(QDialog* dialog) {
    // A null dialog is recorded with an empty title.
    calls.push_back({"exec", dialog ? dialog->windowTitle() : QString(), QString()});
    if (dialogAnswers.empty()) return QDialog::Rejected;
    auto answer = dialogAnswers.front();
    dialogAnswers.pop_front();
    // The dialog is never shown. An empty function counts as Rejected; otherwise the function runs
    // on the dialog, which may be null, and its return value becomes the result.
    return answer ? answer(dialog) : QDialog::Rejected;
}

// Returns copies of the matching calls in the order they were made.
std::vector<ScriptedInteraction::Call> ScriptedInteraction::callsOf(const QString& kind) const {
    std::vector<Call> out;
    for (const auto& c : calls)
        if (c.kind == kind) out.push_back(c);
    return out;
}

}  // namespace quilmo::ui

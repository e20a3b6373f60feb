// The stand-in user system's login window: account, password, a line for errors and the submit
// button (object names "account", "password", "error", "submit"), and its close button ("close";
// Escape closes too). UI thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tessaryn {

class LoginWindow : public QWidget {
public:
    LoginWindow();

    // Called with the typed account and password (UTF-8) when the user submits.
    std::function<void(const std::string& account, const std::string& password)> onSubmit;

    // While a login runs the form takes no second submit.
    void SetBusy(bool busy);
    void ShowError(const QString& text);
    // Empty password and error, ready for the next showing; the account stays.
    void Reset();

protected:
    void keyPressEvent(QKeyEvent* e) override;  // Escape closes, as the close button does

private:
    void Submit();

    QLineEdit* account_;
    QLineEdit* password_;
    QLabel* error_;
    QPushButton* submit_;
};

}  // namespace tessaryn

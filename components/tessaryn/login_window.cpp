/*
 * Builds a fixed-size login form and hands each submit to onSubmit, then leaves the rest of the
 * flow to the caller. The caller typically sets SetBusy(true) while the login runs, then calls
 * ShowError or Reset and SetBusy(false). The stylesheet is keyed to the object names set on each
 * child, so renaming a child drops its styling. Submit refuses while the button is disabled, which
 * also covers Enter in the password field.
 */
#include "components/tessaryn/login_window.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tessaryn {

LoginWindow::LoginWindow() {
    setObjectName(QStringLiteral("tessaryn_login"));
    setWindowTitle(QStringLiteral("账号登录"));
    // The fixed 340×290 size is what the close button's absolute position below relies on.
    setFixedSize(340, 290);
    setStyleSheet(
        QStringLiteral("QWidget#tessaryn_login { background: #ffffff; }"
                       "QLabel#title { color: #333333; font-size: 20px; font-weight: bold; }"
                       "QLineEdit { border: 1px solid #dcdfe6; border-radius: 4px; padding: 0 10px; "
                       "font-size: 14px; color: #333333;"
                       " min-height: 38px; }"
                       "QLineEdit:focus { border-color: #407ffc; }"
                       "QLabel#error { color: #f56c6c; font-size: 13px; }"
                       "QPushButton#submit { background: #407ffc; color: #ffffff; border: none; "
                       "border-radius: 4px; font-size: 15px;"
                       " min-height: 40px; }"
                       "QPushButton#submit:hover { background: #5b92fd; }"
                       "QPushButton#submit:disabled { background: #a0bffe; }"
                       "QToolButton#close { border: none; color: #999999; font-size: 20px; }"
                       "QToolButton#close:hover { color: #333333; }"));

    auto* title = new QLabel(QStringLiteral("账号登录"), this);
    title->setObjectName(QStringLiteral("title"));
    account_ = new QLineEdit(this);
    account_->setObjectName(QStringLiteral("account"));
    account_->setPlaceholderText(QStringLiteral("手机号 / 邮箱 / 账号名"));
    // Both fields take at most 128 characters.
    account_->setMaxLength(128);
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("password"));
    password_->setPlaceholderText(QStringLiteral("密码"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setMaxLength(128);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("error"));
    error_->setWordWrap(true);
    // The error line keeps at least 20 pixels of height even while it is empty.
    error_->setMinimumHeight(20);
    submit_ = new QPushButton(QStringLiteral("登录"), this);
    submit_->setObjectName(QStringLiteral("submit"));
    submit_->setCursor(Qt::PointingHandCursor);
    submit_->setDefault(true);

    // Its own close button: on a desktop without a window manager the window has no frame.
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("close"));
    close->setText(QStringLiteral("×"));
    close->setToolTip(QStringLiteral("关闭"));
    close->setCursor(Qt::PointingHandCursor);
    close->setFixedSize(32, 32);
    // The close button sits outside the layout. With width 340 it lands at x = 340 − 32 − 6 = 302,
    // y = 6.
    close->move(width() - close->width() - 6, 6);  // the window has a fixed size
    connect(close, &QToolButton::clicked, this, [this] { this->close(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addSpacing(6);
    layout->addWidget(account_);
    layout->addWidget(password_);
    layout->addWidget(error_);
    layout->addWidget(submit_);

    connect(submit_, &QPushButton::clicked, this, [this] { Submit(); });
    // Enter in the account field only moves focus to the password field; Enter there submits.
    connect(account_, &QLineEdit::returnPressed, this, [this] { password_->setFocus(); });
    connect(password_, &QLineEdit::returnPressed, this, [this] { Submit(); });
}

void LoginWindow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void LoginWindow::Submit() {
    // Enter in the password field reaches Submit even when the button is disabled, so this check
    // is what blocks a second submit while busy.
    if (!submit_->isEnabled()) return;
    error_->clear();
    // The account is trimmed but the password is sent exactly as typed. toStdString gives UTF-8.
    if (onSubmit) onSubmit(account_->text().trimmed().toStdString(), password_->text().toStdString());
}

void LoginWindow::SetBusy(bool busy) {
    submit_->setEnabled(!busy);
    // The button text switches between the busy label and the normal label.
    submit_->setText(busy ? QStringLiteral("登录中…") : QStringLiteral("登录"));
}

void LoginWindow::ShowError(const QString& text) { error_->setText(text); }

void LoginWindow::Reset() {
    password_->clear();
    error_->clear();
    (account_->text().isEmpty() ? account_ : password_)->setFocus();
}

}  // namespace tessaryn

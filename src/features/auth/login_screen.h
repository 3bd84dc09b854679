#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace braskfin {

class AppState;
class TextField;

// Signs a person in with an e-mail address and a six-digit code mailed to it: an e-mail step that requests
// the code and a code step that verifies it, stores the sign-in and awaits a first sync.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    // Called with skipped false after a sign-in, true when the person goes on without an account. The screen
    // waits for it; when it fails the screen stays as it is and says nothing.
    using OnFinished = std::function<QCoro::Task<>(bool skipped)>;

    enum class Step { email, code };

    // allowSkip offers "Continue without signing in" (the first start); the account card opens it without.
    LoginScreen(AppState &state, bool allowSkip, OnFinished onFinished, QWidget *parent = nullptr);
    ~LoginScreen() override;

    Step step() const { return m_step; }
    bool isBusy() const { return m_busy; }
    QString errorText() const { return m_error; }

    // The text a failure shows: its text form without a leading "Exception: ".
    static QString message(const std::exception_ptr &error);

signals:
    // The step, busy flag or error text changed.
    void stateChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<> requestCode();
    QCoro::Task<> verify();
    QCoro::Task<> finish(bool skipped);
    TextField *currentField() const;
    void centreColumn();
    QString signInLabel() const;

    void setStep(Step step);
    void fadeIn(QWidget *stepWidget);
    void setBusy(bool busy);
    void setError(const QString &error);
    void retranslate();
    void refresh();

    QPointer<AppState> m_state;
    bool m_allowSkip;
    OnFinished m_onFinished;
    Step m_step = Step::email;
    bool m_busy = false;
    QString m_error;

    QVBoxLayout *m_canvasLayout;
    QLabel *m_title;
    QLabel *m_subtitle;
    QWidget *m_emailStep;
    QWidget *m_codeStep;
    TextField *m_emailField;
    TextField *m_codeField;
    QPushButton *m_getCodeButton;
    QPushButton *m_signInButton;
    QPushButton *m_differentEmailButton;
    QPushButton *m_resendButton;
    QLabel *m_errorLabel;
    QPushButton *m_skipButton = nullptr;
};

} // namespace braskfin

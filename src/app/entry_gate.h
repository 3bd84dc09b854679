#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

namespace braskfin {

// The entry decision as the gate sees it; the application root adapts appEntryProvider to it.
class EntryDecision : public QObject {
    Q_OBJECT
public:
    enum class State { loading, home, login, failed };
    using QObject::QObject;

    virtual State state() const = 0;
    // The sign-in screen finished (skipped: continued without an account); fails when the choice cannot be stored.
    virtual QCoro::Task<> enterHome(bool skipped) = 0;

signals:
    void stateChanged();
};

// The screens the gate can show, made when first needed.
struct EntryGateScreens {
    std::function<QWidget *()> shell;
    // The sign-in screen with its offer to continue without an account; it calls `onFinished` when done and
    // handles its failure.
    std::function<QWidget *(std::function<QCoro::Task<>(bool skipped)> onFinished)> login;
};

// The first screen: the logo while the decision loads, then the sign-in screen or the shell (also when the
// decision failed). Only login leads on to home; nothing leads back.
QWidget *createEntryGate(EntryDecision *decision, EntryGateScreens screens, QWidget *parent = nullptr);

} // namespace braskfin

#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace braskfin {

class UpdateService;

// The strip above every tab that says a newer version is out; hidden, taking no space, while there is none.
// Its "Update" button asks the service for the interactive check. Made inside the window it belongs to.
class UpdateBanner : public QWidget {
    Q_OBJECT
public:
    explicit UpdateBanner(UpdateService *service, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    QPointer<UpdateService> m_service;
    QLabel *m_icon;
    QLabel *m_text;
    QPushButton *m_updateButton;
};

} // namespace braskfin

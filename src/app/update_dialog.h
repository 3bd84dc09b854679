#pragma once

#include "core/update/appcast.h"

#include <QDialog>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace braskfin {

class UpdateService;

// The interactive update check: the offer with its notes and a download into the downloads folder, the
// message that this version is current, or what went wrong. It never runs what it downloaded; it only
// opens the folder that holds it.
class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    enum class Step { checking, offer, downloading, downloaded, current, checkFailed, downloadFailed };
    Q_ENUM(Step)

    UpdateDialog(UpdateService *service, QWidget *parent = nullptr);
    ~UpdateDialog() override;

    Step step() const { return m_step; }
    // Where the last download was saved; empty until one has been.
    QString downloadedPath() const { return m_downloadedPath; }

    // Reads the feed and shows its answer.
    QCoro::Task<> check();
    // Downloads the offered release, then opens the folder it was saved in.
    QCoro::Task<> download();

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void showStep(Step step);
    void showProgress(qint64 received, qint64 total);

    QPointer<UpdateService> m_service;
    Step m_step = Step::checking;
    bool m_closing = false;
    std::optional<AppcastItem> m_offer;
    QString m_downloadedPath;
    QLabel *m_heading;
    QLabel *m_message;
    QLabel *m_notesLabel;
    QPlainTextEdit *m_notes;
    QProgressBar *m_progress;
    QPushButton *m_downloadButton;
    QPushButton *m_openFolderButton;
    QPushButton *m_closeButton;
};

// Shows the update dialog over `parent` and starts its check; while one is open it is raised instead.
UpdateDialog *showUpdateDialog(UpdateService *service, QWidget *parent);

// Makes every UpdateService::checkForUpdates() show the update dialog over `window`.
void presentUpdateDialogs(UpdateService *service, QWidget *window);

} // namespace braskfin

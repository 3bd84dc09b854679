/*
 * Walks a dialog through an update check and an optional download, as a small state machine.
 * showStep() derives headings, buttons and visibility from the step, the stored offer and the
 * saved path, so check() and download() store their results first and then call it. Both are
 * coroutines on a dialog that can be deleted while they wait, so after each co_await they test a
 * QPointer and m_closing before touching a member. Download progress bypasses showStep() and goes
 * through showProgress().
 */
#include "app/update_dialog.h"

#include "core/l10n/app_localizations.h"
#include "core/update/update_service.h"
#include "ui/theme/app_type.h"
#include "ui/theme/dark_theme.h"
#include "ui/theme/palette.h"

#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace braskfin {

namespace {

QString failureText(const std::exception &e) {
    if (const auto *update = dynamic_cast<const UpdateError *>(&e))
        return update->message();
    return QString::fromLocal8Bit(e.what());
}

// Drops the file name, so the file itself is not opened: /home/a/Downloads/x.zip opens
// /home/a/Downloads.
void openContainingFolder(const QString &path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace

UpdateDialog::UpdateDialog(UpdateService *service, QWidget *parent)
    : QDialog(parent)
    , m_service(service)
    , m_heading(new QLabel(this))
    , m_message(new QLabel(this))
    , m_notesLabel(new QLabel(this))
    , m_notes(new QPlainTextEdit(this))
    , m_progress(new QProgressBar(this))
    , m_downloadButton(new QPushButton(this))
    , m_openFolderButton(new QPushButton(this))
    , m_closeButton(new QPushButton(this)) {
    setObjectName(QStringLiteral("updateDialog"));
    // Closing deletes the dialog, which runs the destructor and so cancels a running download.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(440);

    m_heading->setObjectName(QStringLiteral("updateHeading"));
    applyTextStyle(m_heading, AppType::display(20));
    applyTextStyle(m_message, AppType::text(14, QFont::Normal, Palette::textSecondary));
    applyTextStyle(m_notesLabel, AppType::text(13, QFont::Bold, Palette::textSecondary));
    // What the feed says is shown as it is: its texts are never read as markup.
    for (QLabel *label : {m_heading, m_message, m_notesLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
    m_message->setObjectName(QStringLiteral("updateMessage"));
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_notesLabel->setObjectName(QStringLiteral("releaseNotesLabel"));
    m_notes->setObjectName(QStringLiteral("releaseNotes"));
    m_notes->setReadOnly(true);
    m_notes->setMinimumHeight(140);
    m_progress->setObjectName(QStringLiteral("downloadProgress"));
    // The theme's bar is a thin line without text; the sizes are written in the message below the heading.
    m_progress->setTextVisible(false);

    m_downloadButton->setObjectName(QStringLiteral("downloadButton"));
    m_openFolderButton->setObjectName(QStringLiteral("openFolderButton"));
    setButtonKind(m_openFolderButton, ButtonKind::tonal);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    setButtonKind(m_closeButton, ButtonKind::text);
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
    connect(m_downloadButton, &QPushButton::clicked, this, [this] { download(); });
    connect(m_openFolderButton, &QPushButton::clicked, this, [this] { openContainingFolder(m_downloadedPath); });
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_closeButton);
    buttons->addWidget(m_openFolderButton);
    buttons->addWidget(m_downloadButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(m_heading);
    layout->addWidget(m_message);
    layout->addWidget(m_notesLabel);
    layout->addWidget(m_notes, 1);
    layout->addWidget(m_progress);
    layout->addSpacing(4);
    layout->addLayout(buttons);

    retranslate();
}

// Sets the texts that are the same in every step, then replays the current step for the others. In
// the middle of a download this empties the message until the next progress call writes it again.
void UpdateDialog::retranslate() {
    setWindowTitle(tr("Software update"));
    m_notesLabel->setText(tr("Release notes"));
    m_notes->setAccessibleName(tr("Release notes"));
    m_progress->setAccessibleName(tr("Download progress"));
    m_openFolderButton->setText(tr("Show in folder"));
    m_openFolderButton->setAccessibleName(tr("Show in folder"));
    showStep(m_step);
}

void UpdateDialog::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

UpdateDialog::~UpdateDialog() {
    // Closing the dialog is how a person stops a download; the partial file goes with it. The cancelled
    // task may resume at once, inside this destructor, so it is told not to show anything.
    m_closing = true;
    // A check is left to finish by itself; its coroutine then finds the dialog gone. m_service is
    // a QPointer and is null if the service was destroyed first.
    if (m_step == Step::downloading && m_service)
        m_service->cancelDownload();
}

// Callers set m_offer, m_downloadedPath and, for the two failure steps, the message text
// beforehand. Those failure steps change only the heading, and the message label is hidden when
// its text is empty.
void UpdateDialog::showStep(Step step) {
    m_step = step;
    const bool hasOffer = m_offer.has_value();
    const QString offered = hasOffer ? m_offer->displayVersion : QString();
    const QString running = m_service ? m_service->settings().runningVersion : UpdateService::appVersion();
    switch (step) {
    case Step::checking:
        m_heading->setText(tr("Checking for updates…"));
        m_message->clear();
        break;
    case Step::offer:
        m_heading->setText(AppLocalizations::current().updateAvailable());
        // Both values go into one arg() call, which fills the places in a single pass, so a %2
        // inside the offered version stays as text.
        m_message->setText(tr("Version %1 is available. You have version %2.").arg(offered, running));
        break;
    case Step::downloading:
        m_heading->setText(tr("Downloading version %1…").arg(offered));
        m_message->clear();
        break;
    case Step::downloaded:
        m_heading->setText(tr("Update downloaded"));
        m_message->setText(tr("Saved as %1. Nothing has been installed: open the file from its folder when you are "
                              "ready.")
                               .arg(QDir::toNativeSeparators(m_downloadedPath)));
        break;
    case Step::current:
        m_heading->setText(tr("You're on the latest version"));
        m_message->setText(tr("Version %1 is the newest available.").arg(running));
        break;
    case Step::checkFailed:
        m_heading->setText(tr("Could not check for updates"));
        break;
    case Step::downloadFailed:
        m_heading->setText(tr("Download failed"));
        break;
    }
    const bool showsNotes = hasOffer && !m_offer->releaseNotes.isEmpty() &&
                            (step == Step::offer || step == Step::downloading || step == Step::downloadFailed);
    // Setting the same notes again would throw the reader back to the top, for instance when the
    // offer turns into a download.
    if (hasOffer && m_notes->toPlainText() != m_offer->releaseNotes)
        m_notes->setPlainText(m_offer->releaseNotes);
    m_notesLabel->setVisible(showsNotes);
    m_notes->setVisible(showsNotes);
    m_message->setVisible(!m_message->text().isEmpty());
    m_progress->setVisible(step == Step::checking || step == Step::downloading);
    // A range of 0 to 0 turns the bar into a busy indicator and clears what an earlier attempt
    // left.
    if (step == Step::checking || step == Step::downloading)
        m_progress->setRange(0, 0);

    const bool offersDownload = step == Step::offer || step == Step::downloadFailed;
    m_downloadButton->setVisible(offersDownload);
    m_downloadButton->setText(step == Step::downloadFailed ? tr("Try again") : tr("Download"));
    m_downloadButton->setAccessibleName(m_downloadButton->text());
    m_downloadButton->setDefault(true);
    m_openFolderButton->setVisible(step == Step::downloaded);
    // The label changes but the button still rejects the dialog; during a download that also
    // cancels it, through the destructor.
    const QString closeText = step == Step::offer         ? tr("Later")
                              : step == Step::downloading ? tr("Cancel")
                                                          : tr("Close");
    m_closeButton->setText(closeText);
    m_closeButton->setAccessibleName(closeText);
    // A dialog has one default button, so this call takes the role from the download button or
    // leaves it there. Focus goes to the same button, because a focused auto-default button
    // answers Enter.
    m_closeButton->setDefault(!offersDownload);
    (offersDownload ? m_downloadButton : m_closeButton)->setFocus();
    adjustSize();
}

void UpdateDialog::showProgress(qint64 received, qint64 total) {
    const QLocale locale;
    if (total <= 0) {
        m_progress->setRange(0, 0);
        m_message->setText(locale.formattedDataSize(received));
    } else {
        // The bar counts in thousandths, so files larger than an int can hold still move smoothly.
        m_progress->setRange(0, 1000);
        // For example, 1,500,000 of 6,000,000 bytes gives 250. The product is formed in 64 bits
        // before dividing, and the clamp holds the bar at 1000 if more arrives than was announced.
        m_progress->setValue(int(std::clamp<qint64>(received * 1000 / total, 0, 1000)));
        m_message->setText(tr("%1 of %2").arg(locale.formattedDataSize(received), locale.formattedDataSize(total)));
    }
    // showStep() hid the label when it cleared the text, so it has to be shown again.
    m_message->setVisible(true);
}

QCoro::Task<> UpdateDialog::check() {
    if (!m_service)
        co_return;
    QPointer<UpdateDialog> self(this);
    showStep(Step::checking);
    QString failure;
    std::optional<AppcastItem> offer;
    try {
        offer = co_await m_service->check();
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    // The QPointer is tested first, as a deleted dialog has no m_closing to read. m_closing covers
    // resuming inside the destructor, when the QPointer is still set.
    if (!self || self->m_closing)
        co_return;
    if (!failure.isEmpty()) {
        m_message->setText(failure);
        showStep(Step::checkFailed);
        co_return;
    }
    m_offer = std::move(offer);
    showStep(m_offer ? Step::offer : Step::current);
}

QCoro::Task<> UpdateDialog::download() {
    // The step test keeps a second call from starting another download over the first. After a
    // failure the offer is still stored, which is what makes trying again possible.
    if (!m_service || !m_offer || m_step == Step::downloading)
        co_return;
    QPointer<UpdateDialog> self(this);
    showStep(Step::downloading);
    QString failure;
    QString path;
    // The task is made in a statement of its own: GCC 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<QString> downloading = m_service->download(*m_offer, [self](qint64 received, qint64 total) {
        // The callback holds the QPointer rather than the bare dialog, as it may be called while
        // the dialog is being destroyed or after that.
        if (self && !self->m_closing)
            self->showProgress(received, total);
    });
    try {
        path = co_await std::move(downloading);
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (!self || self->m_closing)
        co_return;
    if (!failure.isEmpty()) {
        m_message->setText(failure);
        showStep(Step::downloadFailed);
        co_return;
    }
    m_downloadedPath = path;
    showStep(Step::downloaded);
    openContainingFolder(path);
}

UpdateDialog *showUpdateDialog(UpdateService *service, QWidget *parent) {
    // Without a parent there is nothing to search, so each such call makes a new dialog.
    if (parent) {
        if (auto *open = parent->findChild<UpdateDialog *>(QString(), Qt::FindDirectChildrenOnly)) {
            open->raise();
            open->activateWindow();
            return open;
        }
    }
    auto *dialog = new UpdateDialog(service, parent);
    dialog->show();
    dialog->check();
    return dialog;
}

void presentUpdateDialogs(UpdateService *service, QWidget *window) {
    // The window is the connection's context, so destroying it ends the connection and the lambda
    // is not called with a dead pointer to it.
    QObject::connect(service, &UpdateService::checkForUpdatesRequested, window,
                     [service, window] { showUpdateDialog(service, window); });
}

} // namespace braskfin

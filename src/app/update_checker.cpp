/*
 * Fetches a JSON upgrade document from the configured server, compares its version with this
 * build's, and shows, logs or silently drops the result. Check sends the request, OnReplyFinished
 * sorts failures from bodies, HandleBody reads the version, and OnHasUpdate talks to the user,
 * passing an accepted download to OpenDownload. All stages read user_started_, which Check sets
 * first, so that message boxes appear just for checks the user began. The TLS configuration and
 * timeout are copied into the request in Check, so changing them later affects the next check.
 */
#include "app/update_checker.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QWidget>

#include "llog/llog.h"
#include "utilities/build_info.h"
#include "utilities/helpers.h"
#include "utilities/workspace_settings.h"
#include "widgets/dialogs/update_dialog.h"
#include "widgets/kit/custom_message_box.h"

namespace atelier {

namespace {

// Dynamic property set on a reply aborted for its size. A stalled transfer ends with the same
// OperationCanceledError, so this mark is what lets OnReplyFinished tell the two apart.
const char kOversize[] = "atelier_oversize";
const char kTimedOut[] = "atelier_timed_out";

QString NoUpdates() { return UpdateChecker::tr("No updates available right now!"); }

// Turns the commonest network errors into translated advice; other codes show `reply_text`, the
// reply's own error string.
QString ErrorMessage(QNetworkReply::NetworkError error, const QString& reply_text) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
      return UpdateChecker::tr("Can't connect to server, please check network configuration.");
    case QNetworkReply::TimeoutError:
      return UpdateChecker::tr("Connection timeout, please check your network configuration.");
    case QNetworkReply::UnknownNetworkError:
      return UpdateChecker::tr("Unknown network error, please try again in later.");
    default:
      return reply_text;
  }
}

}  // namespace

UpdateChecker::UpdateChecker(QWidget* window) : QObject(window), window_(window) {
  LOG(INFO) << "TLS support: " << (QSslSocket::supportsSsl() ? "yes, " : "no, ")
            << QSslSocket::sslLibraryVersionString().toStdString();
  ssl_ = QSslConfiguration::defaultConfiguration();
}

UpdateChecker::~UpdateChecker() = default;

// A non-empty environment variable wins over the setting, even when it is only blanks: it then
// trims to nothing and the result is empty without asking the settings.
QString UpdateChecker::ServerAddress() {
  QString text = qEnvironmentVariable("KOR_UPDATE_SERVER");
  if (text.isEmpty()) text = WorkspaceSettings::Instance().GetUpdateServer();
  text = text.trimmed();
  if (text.isEmpty()) return {};
  const QUrl url(text, QUrl::StrictMode);
  const bool plain = url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
                     url.userInfo().isEmpty() && (url.path().isEmpty() || url.path() == QLatin1String("/")) &&
                     !url.hasQuery() && !url.hasFragment();
  if (!plain) {
    LOG(WARNING) << "The update server is not of the form https://host[:port]: " << text.toStdString();
    return {};
  }
  return url.toString(QUrl::RemovePath);
}

void UpdateChecker::Check(bool user_started) {
  user_started_ = user_started;
  // The previous manager goes with any reply still pending on it.
  if (manager_) {
    // Disconnected before the delete, so that a reply ended by the manager's destruction cannot
    // reach OnReplyFinished and be taken for the result of the new check.
    manager_->disconnect(this);
    delete manager_;
    manager_ = nullptr;
  }
  request_.reset();

  const QString server = ServerAddress();
  if (server.isEmpty()) {
    LOG(INFO) << "No update server is configured: no update check";
    // With no server the user gets the "Can't connect" text through the ordinary error path. This
    // happens inside Check, so a listener for checkFinished has to be connected before Check is
    // called.
    OnHasUpdate(QString(), ErrorMessage(QNetworkReply::HostNotFoundError, QString()), QString(),
                QNetworkReply::HostNotFoundError);
    emit checkFinished();
    return;
  }

  manager_ = new QNetworkAccessManager(this);
  request_ = std::make_unique<QNetworkRequest>(QUrl());
  request_->setUrl(QUrl(server + QLatin1String(kPath), QUrl::TolerantMode));
  request_->setSslConfiguration(ssl_);
  request_->setTransferTimeout(timeout_ms_);
  QNetworkReply* reply = manager_->get(*request_);
  // A body past the limit is not read further.
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
    // `total` is -1 when the server declares no length, so the received count is tested as well. A
    // declared length over the limit stops the transfer at the first progress signal.
    if (received > kMaxReplyBytes || total > kMaxReplyBytes) {
      // Marked before abort(), because abort() makes the reply emit finished and OnReplyFinished
      // reads this property.
      reply->setProperty(kOversize, true);
      reply->abort();
    }
  });
  connect(manager_, &QNetworkAccessManager::finished, this, &UpdateChecker::OnReplyFinished);
}

void UpdateChecker::OnReplyFinished(QNetworkReply* reply) {
  // The buffered size is tested too, for a body that was never marked during the transfer. Exactly
  // 1048576 bytes still passes.
  const bool oversize = reply->property(kOversize).toBool() || reply->bytesAvailable() > kMaxReplyBytes;
  QNetworkReply::NetworkError error = reply->error();
  // Qt ends a stalled transfer by cancelling it; nothing else here cancels
  // a reply but the size limit.
  if (error == QNetworkReply::OperationCanceledError && !oversize) error = QNetworkReply::TimeoutError;
  // An oversize abort also carries an error code, but goes on to HandleBody, which reports the
  // size instead of a network failure.
  if (error != QNetworkReply::NoError && !oversize) {
    LOG(VERBOSE) << "Network request failed, code: " << static_cast<int>(error)
                 << " message: " << reply->errorString().toStdString();
    OnHasUpdate(QString(), ErrorMessage(error, reply->errorString()), QString(), error);
    emit checkFinished();
    return;
  }
  const QByteArray body = oversize ? QByteArray() : reply->readAll();
  reply->deleteLater();
  HandleBody(body, oversize);
  // Sent after HandleBody returns. The update notice runs its own modal loop in there, so in that
  // case the signal comes once the notice is closed.
  emit checkFinished();
}

void UpdateChecker::HandleBody(const QByteArray& body, bool oversize) {
  QJsonParseError parse{};
  QJsonDocument document;
  QString parse_error;
  if (oversize) {
    parse_error = tr("The server's reply is larger than 1 MiB");
  } else {
    LOG(INFO) << "Received from server: " << body.toStdString();
    document = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError) parse_error = parse.errorString();
  }
  if (!parse_error.isEmpty()) {
    LOG(VERBOSE) << "Failed to parse server response: " << parse_error.toStdString();
    if (user_started_) CustomMessageBox::critical(window_, parse_error, QMessageBox::Ok);
    return;
  }

  // Expects {"data": {"appVersion": {"version": ...}}}. A missing or wrongly typed level yields an
  // empty object instead of failing, so the single test for "version" below covers the whole
  // chain.
  const QJsonObject release = document.object().value("data").toObject().value("appVersion").toObject();
  if (!document.isObject() || !release.contains("version")) {
    LOG(WARNING) << "Invalid json format from server!";
    return;
  }
  const QString latest = release.value("version").toString();
  const int latest_number = util::Helpers::ParseVersion(latest);
  // A version that is not three numbers says nothing about a release.
  if (latest_number <= 0) {
    LOG(WARNING) << "Invalid json format from server!";
    return;
  }
  // An equal version counts as up to date, so the notice appears only for a strictly greater
  // number.
  if (latest_number <= util::Helpers::ParseVersion(QString::fromLatin1(build_info::kVersion))) {
    if (user_started_) CustomMessageBox::information(window_, NoUpdates(), QMessageBox::Ok);
    return;
  }
  const QString url = release.value("download_url").toString();
  // The document keys its notes by its own language codes: the setting "zh" selects "zh_cn" and
  // any other setting "en_us". Notes missing for that language give an empty text, and the notice
  // is still shown.
  const QString language =
      WorkspaceSettings::Instance().GetLanguage() == QLatin1String("zh") ? QStringLiteral("zh_cn")
                                                                          : QStringLiteral("en_us");
  const QString notes =
      release.value("descriptions").toObject().value(language).toObject().value("html_note").toString();
  if (!latest.isEmpty()) OnHasUpdate(latest, notes, url, QNetworkReply::NoError);
}

// With an error, `release_note` carries the message to show rather than notes, and the version and
// address are ignored.
void UpdateChecker::OnHasUpdate(QString version_str, QString release_note, QString down_load_url,
                                QNetworkReply::NetworkError error) {
  if (error != QNetworkReply::NoError) {
    if (user_started_) CustomMessageBox::critical(window_, release_note, QMessageBox::Ok);
    return;
  }
  if (version_str.isEmpty()) {
    if (user_started_) CustomMessageBox::information(window_, NoUpdates(), QMessageBox::Ok);
    return;
  }
  UpdateDialog notice(version_str, release_note, window_);
  if (notice.exec() == QDialog::Accepted) OpenDownload(down_load_url);
}

void UpdateChecker::OpenDownload(const QString& url) {
  // Only a web address goes to the browser: no file, no program, no empty text.
  const QUrl address(url, QUrl::StrictMode);
  if (!address.isValid() || address.scheme() != QLatin1String("https") || address.host().isEmpty()) {
    LOG(WARNING) << "Not opening the download address: " << url.toStdString();
    return;
  }
  QDesktopServices::openUrl(address);
}

}  // namespace atelier

/*
 * Runs a CUPS scheduler out of a temporary folder and collects what is printed to it. The
 * constructor calls Start, which checks for the programs and the driver, lays out the folders, the
 * backend and two configuration files, starts cupsd and asks lpstat until it answers. AddQueue
 * then ties queues to the backend, which drops its files into the folder "out", where JobFiles and
 * WaitForJobFile look for them. Start sets CUPS_SERVER for the whole process, so the object has to
 * be made before anything is printed. A step that fails leaves its explanation in reason_.
 */
#include "support/private_cups.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

namespace furlox::guitest {

namespace {

// These folders are searched instead of PATH, since an ordinary user's PATH often lacks the sbin
// folders where cupsd and lpadmin live.
const QStringList kSystemBin = {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                QStringLiteral("/usr/bin"), QStringLiteral("/bin")};
const char kSystemServerBin[] = "/usr/lib/cups";
// The generic PDF printer of cups-filters: the job reaches the device as PDF, its text intact.
// (cups-pdf's driver turns it into PostScript and back, which leaves glyphs without letters.)
const char kPdfDriver[] = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";

QString Find(const QString& program) {
    return QStandardPaths::findExecutable(program, kSystemBin);
}

bool WriteFile(const QString& path, const QByteArray& text, QFileDevice::Permissions mode) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // A short write counts as a failure. The permissions are set last, once the content is in
    // place.
    const bool ok = file.write(text) == text.size();
    file.close();
    return ok && file.setPermissions(mode);
}

// The queues' device: "furloxpdf:FOLDER". It writes each job as FOLDER/QUEUE-JOB.pdf,
// complete or not at all.
const char kBackend[] = R"(#!/bin/sh
if [ $# -eq 0 ]; then
    echo 'file furloxpdf "Furlox test PDF" "Furlox test PDF"'
    exit 0
fi
folder="${DEVICE_URI#furloxpdf:}"
out="$folder/${PRINTER:-queue}-$1.pdf"
if [ $# -ge 6 ]; then cat "$6" >"$out.part"; else cat >"$out.part"; fi || exit 1
mv "$out.part" "$out"
)";

}  // namespace

PrivateCups::PrivateCups() {
    running_ = Start();
    // Start can give up while cupsd is still alive, for instance when the 20 seconds run out. It
    // is killed here so that a failed object leaves no scheduler behind.
    if (!running_ && cupsd_.state() != QProcess::NotRunning) {
        cupsd_.kill();
        cupsd_.waitForFinished(5000);
    }
}

PrivateCups::~PrivateCups() {
    if (cupsd_.state() == QProcess::NotRunning) return;
    // SIGTERM lets the scheduler shut down in its own time; the kill follows if it is still there
    // after ten seconds.
    cupsd_.terminate();
    if (!cupsd_.waitForFinished(10000)) {
        cupsd_.kill();
        cupsd_.waitForFinished(5000);
    }
}

bool PrivateCups::Start() {
    const QString cupsd = Find(QStringLiteral("cupsd"));
    if (cupsd.isEmpty()) {
        reason_ = QStringLiteral("cupsd (Debian package cups) is not installed");
        return false;
    }
    for (const char* program : {"lpadmin", "lpstat"}) {
        if (Find(QString::fromLatin1(program)).isEmpty()) {
            reason_ = QStringLiteral("%1 is not installed").arg(QLatin1String(program));
            return false;
        }
    }
    if (!QFileInfo::exists(QString::fromLatin1(kPdfDriver))) {
        reason_ = QStringLiteral("the generic PDF printer driver (cups-filters) is not installed");
        return false;
    }
    if (!dir_.isValid()) {
        reason_ = QStringLiteral("no temporary folder");
        return false;
    }
    const QString root = dir_.path();
    // The scheduler's filters run as the user lp and must reach the spool below.
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
    QDir dir(root);
    // mkpath makes the parents too, so "spool/tmp" also gives "spool". The links, the backend and
    // the configuration files below need these folders, as writing a file does not create its
    // folder.
    for (const char* sub : {"etc", "spool/tmp", "cache", "run", "log", "out", "bin/backend"})
        dir.mkpath(QString::fromLatin1(sub));
    // The system's filters and drivers, with the one backend of the test's own.
    for (const QFileInfo& entry : QDir(QString::fromLatin1(kSystemServerBin))
                                      .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        // The name "backend" is already taken by the test's own folder, which holds furloxpdf and
        // none of the system's devices.
        if (entry.fileName() == QLatin1String("backend")) continue;
        QFile::link(entry.absoluteFilePath(),
                    dir.filePath(QStringLiteral("bin/") + entry.fileName()));
    }
    const QString backend = dir.filePath(QStringLiteral("bin/backend/furloxpdf"));
    // Owner-only, so the scheduler runs it as root and it may write into the folder.
    if (!WriteFile(backend, kBackend,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        reason_ = QStringLiteral("cannot write the test backend");
        return false;
    }
    const QString socket = dir.filePath(QStringLiteral("run/cups.sock"));
    // The only Listen line names a socket file, so the scheduler opens no network port and cannot
    // collide with one the machine already runs.
    const QByteArray cupsdConf = QStringLiteral(
                                     "Listen %1\n"
                                     "Browsing No\n"
                                     "BrowseLocalProtocols none\n"
                                     "DefaultAuthType None\n"
                                     "WebInterface No\n"
                                     "LogLevel warn\n"
                                     "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                     "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                     "    Allow all\n  </Limit>\n</Policy>\n")
                                     .arg(socket)
                                     .toUtf8();
    // A single arg() call replaces every %1, so all these paths end up under root.
    QString files = QStringLiteral(
                        "ServerRoot %1/etc\nRequestRoot %1/spool\nTempDir %1/spool/tmp\n"
                        "CacheDir %1/cache\nStateDir %1/run\nServerBin %1/bin\n"
                        "ErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                        "PageLog %1/log/page_log\n")
                        .arg(root);
    // Only a scheduler started by root can switch to another user, so these lines are left out for
    // anyone else.
    if (::getuid() == 0) files += QStringLiteral("User lp\nGroup lp\nSystemGroup root\n");
    const auto rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                    QFileDevice::ReadOther;
    if (!WriteFile(dir.filePath(QStringLiteral("etc/cupsd.conf")), cupsdConf, rw) ||
        !WriteFile(dir.filePath(QStringLiteral("etc/cups-files.conf")), files.toUtf8(), rw)) {
        reason_ = QStringLiteral("cannot write the scheduler's configuration");
        return false;
    }

    // Child processes inherit this, which is how the lpstat and lpadmin started by Run reach the
    // private socket.
    qputenv("CUPS_SERVER", QFile::encodeName(socket));
    cupsd_.setProcessChannelMode(QProcess::MergedChannels);
    // The scheduler ends with this process, even when a test crashes.
    cupsd_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // With -f cupsd stays in the foreground and remains the direct child of this process, so
    // state() and terminate() act on the scheduler itself. -c and -s name the two configuration
    // files.
    cupsd_.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"),
                         dir.filePath(QStringLiteral("etc/cupsd.conf")), QStringLiteral("-s"),
                         dir.filePath(QStringLiteral("etc/cups-files.conf"))});
    if (!cupsd_.waitForStarted(10000)) {
        reason_ = QStringLiteral("cupsd did not start: ") + cupsd_.errorString();
        return false;
    }
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (cupsd_.state() == QProcess::NotRunning) {
            reason_ = QStringLiteral("cupsd ended at once: ") +
                      QString::fromLocal8Bit(cupsd_.readAll()) + ErrorLog();
            return false;
        }
        // The socket file may appear before the scheduler answers, so lpstat has the last word;
        // until the file exists there is no point in asking.
        if (QFileInfo::exists(socket)) {
            const auto status = Run(QStringLiteral("lpstat"), {QStringLiteral("-r")});
            if (status && status->contains(QLatin1String("is running"))) return true;
        }
        // qWait keeps the event loop turning, through which QProcess learns that cupsd has ended.
        QTest::qWait(100);
    }
    reason_ = QStringLiteral("cupsd did not answer within 20 s: ") + ErrorLog();
    return false;
}

bool PrivateCups::AddQueue(const QString& name, bool isDefault) {
    const QString device = QStringLiteral("furloxpdf:") + QDir(dir_.path()).filePath("out");
    // The place of -E matters: after -p it enables the queue and makes it accept jobs, while
    // before -p it would ask for encryption.
    const QStringList arguments = {QStringLiteral("-p"),           name,   QStringLiteral("-E"),
                                   QStringLiteral("-v"),           device, QStringLiteral("-P"),
                                   QString::fromLatin1(kPdfDriver)};
    if (!Run(QStringLiteral("lpadmin"), arguments)) {
        reason_ =
            QStringLiteral("lpadmin refused the queue ") + name + QLatin1Char('\n') + ErrorLog();
        return false;
    }
    if (isDefault && !Run(QStringLiteral("lpadmin"), {QStringLiteral("-d"), name})) {
        reason_ = QStringLiteral("lpadmin did not make ") + name + QStringLiteral(" the default");
        return false;
    }
    return true;
}

std::optional<QString> PrivateCups::Run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(Find(program), arguments);
    // A program that Find did not locate gives an empty name, which cannot start, so it ends here
    // as well and yields nothing.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished(5000);
        return std::nullopt;
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QStringList PrivateCups::JobFiles(const QString& queue) const {
    const QDir out(QDir(dir_.path()).filePath(QStringLiteral("out")));
    QStringList names = out.entryList({queue + QStringLiteral("-*.pdf")}, QDir::Files);
    const auto job = [&](const QString& name) {
        // For the queue "lab", "lab-12.pdf" loses its first four characters and then ".pdf", which
        // leaves job 12. Sorting the names as text would put job 10 before job 9.
        return name.mid(queue.size() + 1).chopped(4).toInt();
    };
    std::sort(names.begin(), names.end(),
              [&](const QString& a, const QString& b) { return job(a) < job(b); });
    QStringList files;
    for (const QString& name : names) files << out.filePath(name);
    return files;
}

QString PrivateCups::WaitForJobFile(const QString& queue, int filesBefore, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QStringList files = JobFiles(queue);
        // filesBefore must be counted before the job is sent. If several files have arrived since,
        // the one with the highest job number is returned. The backend renames a file only once it
        // is written, so a file found here is complete.
        if (files.size() > filesBefore) return files.last();
        QTest::qWait(100);
    }
    return QString();
}

QString PrivateCups::ErrorLog() const {
    QFile log(QDir(dir_.path()).filePath(QStringLiteral("log/error_log")));
    if (!log.open(QIODevice::ReadOnly)) return QString();
    // The last 4000 bytes are enough for a failure message; a log that cannot be opened gives an
    // empty string.
    return QString::fromLocal8Bit(log.readAll().right(4000));
}

}  // namespace furlox::guitest

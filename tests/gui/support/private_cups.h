// A print system of the test's own: a CUPS scheduler with its configuration, spool, logs and
// socket in a temporary folder, whose queues write each job as a PDF file into that folder.
// Nothing of the machine's own print set-up is read or changed.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace furlox::guitest {

class PrivateCups {
  public:
    // Starts the scheduler and points this process at it (CUPS_SERVER).
    PrivateCups();
    // Stops the scheduler, waiting for it.
    ~PrivateCups();
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    bool Running() const { return running_; }
    // Why the scheduler is not running.
    const QString& Reason() const { return reason_; }

    // Adds a queue with a PDF printer's driver, enabled and accepting; false with Reason() set
    // when the scheduler refused it.
    bool AddQueue(const QString& name, bool isDefault);
    // Runs a command of the print system's own (cupsdisable, cupsreject, lpstat, ...) against
    // this scheduler; its standard output, or nothing when it failed.
    std::optional<QString> Run(const QString& program, const QStringList& arguments);

    // The PDF files the queue has written so far, in the order of their jobs.
    QStringList JobFiles(const QString& queue) const;
    // Waits for the queue's next file after the count given; empty after timeoutMs.
    QString WaitForJobFile(const QString& queue, int filesBefore, int timeoutMs = 60000);
    // The scheduler's error log, for failure messages.
    QString ErrorLog() const;

  private:
    bool Start();

    QTemporaryDir dir_;
    QProcess cupsd_;
    bool running_ = false;
    QString reason_;
};

}  // namespace furlox::guitest

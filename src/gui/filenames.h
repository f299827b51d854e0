// File names as the core keeps them (the file system's bytes) and as Qt shows and opens them.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>

inline QString FileNameText(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

inline std::string FileNameBytes(const QString& name) {
    return QFile::encodeName(name).toStdString();
}

#include "platform/PlatformModule.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QStringList>

#include <dlfcn.h>
#include <mutex>

namespace {
QString& searchDirectoryOverride()
{
    static QString directory;
    return directory;
}

// Loaded modules by file; a module is never unloaded, so neither is its QLibrary freed.
QHash<QString, QLibrary*>& loaded()
{
    static QHash<QString, QLibrary*> libraries;
    return libraries;
}

QStringList searchDirectories()
{
    if (!searchDirectoryOverride().isEmpty())
        return {searchDirectoryOverride()};
    QStringList directories;
    // The binary that holds this code: the program, or the tests' core library. For the
    // program the loader may name it by argv[0], so only an absolute name is taken.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&PlatformModule::resolve), &info) && info.dli_fname
        && QDir::isAbsolutePath(QString::fromLocal8Bit(info.dli_fname)))
        directories << QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalPath();
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!program.isEmpty()) {
        const QString programDirectory = QFileInfo(program).path();
        directories << programDirectory
                    << QDir::cleanPath(programDirectory + QLatin1Char('/') + QStringLiteral(KORVALENT_MODULE_DIR_FROM_BIN));
    }
    directories.removeDuplicates();
    return directories;
}
}

void* PlatformModule::resolve(const QString& name, const char* symbol, QString* error)
{
    // The Secret Service's module may be asked for from the thread that reads the access token.
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    const QString fileName = QStringLiteral("lib") + name + QStringLiteral(".so");
    const QStringList directories = searchDirectories();
    for (const QString& directory : directories) {
        const QString path = directory + QLatin1Char('/') + fileName;
        QLibrary* library = loaded().value(path);
        if (!library) {
            if (!QFileInfo::exists(path))
                continue;
            auto candidate = std::make_unique<QLibrary>(path);
            candidate->setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint);
            if (!candidate->load()) {
                if (error)
                    *error = candidate->errorString();
                return nullptr;
            }
            library = candidate.release();
            loaded().insert(path, library);
        }
        if (void* factory = reinterpret_cast<void*>(library->resolve(symbol)))
            return factory;
        if (error)
            *error = QStringLiteral("%1 has no %2").arg(path, QString::fromLatin1(symbol));
        return nullptr;
    }
    if (error)
        *error = QStringLiteral("%1 is in none of %2").arg(fileName, directories.join(QStringLiteral(", ")));
    return nullptr;
}

void PlatformModule::setSearchDirectoryForTests(const QString& directory)
{
    searchDirectoryOverride() = directory;
}

// The program as a user gets it: installed under a prefix, and run as its
// own process that the desktop asks to terminate.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

QString readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

// Whether process `pid` has a handler installed for `sig` (/proc's SigCgt).
bool catches(qint64 pid, int sig) {
  for (const QString& line : readAll(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
    if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1;
  }
  return false;
}

}  // namespace

TEST(InstalledProgram, InstallPutsBothProgramsTheDesktopFileAndTheIconsUnderThePrefix) {
  QTemporaryDir prefix;
  QProcess install;
  install.start("cmake", {"--install", ORVANE_BINARY_DIR, "--prefix", prefix.path()});
  ASSERT_TRUE(install.waitForFinished(60000));
  ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

  for (const char* program : {"bin/orvane", "bin/orvane-cli"}) {
    EXPECT_TRUE(QFileInfo(prefix.filePath(program)).isExecutable()) << program;
  }
  const QString desktop = readAll(prefix.filePath("share/applications/orvane.desktop"));
  EXPECT_TRUE(desktop.startsWith("[Desktop Entry]\n"));
  for (const char* line : {"\nType=Application\n", "\nName=Orvane\n", "\nExec=orvane\n", "\nIcon=orvane\n"}) {
    EXPECT_TRUE(desktop.contains(QLatin1String(line))) << line;
  }
  for (int size : {16, 32, 48, 256}) {
    const QImage icon(prefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/orvane.png").arg(size)));
    EXPECT_EQ(icon.size(), QSize(size, size)) << size;
  }
}

// Also where no OpenGL context can be made (no GL integration on the display).
class TerminatedProgram : public ::testing::TestWithParam<bool> {};

TEST_P(TerminatedProgram, TerminateSignalSavesTheSettingsAndKeepsForeignLines) {
  const bool withoutOpenGl = GetParam();
  QTemporaryDir folder;
  const QString program = folder.filePath("orvane");
  ASSERT_TRUE(QFile::copy(ORVANE_BINARY_DIR "/src/orvane", program));
  QFile settings(folder.filePath("Settings.ini"));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write("[Mine]\nkeep=1\n[L_R]\nDSP=2\n");
  settings.close();

  QProcess orvane;
  orvane.setProcessChannelMode(QProcess::ForwardedChannels);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (withoutOpenGl) env.insert("QT_XCB_GL_INTEGRATION", "none");
  orvane.setProcessEnvironment(env);
  orvane.start(program, {});
  ASSERT_TRUE(orvane.waitForStarted(10000));
  QElapsedTimer clock;
  clock.start();
  while (!catches(orvane.processId(), SIGTERM) && clock.elapsed() < 20000) QThread::msleep(20);
  ASSERT_TRUE(catches(orvane.processId(), SIGTERM));
  ::kill(static_cast<pid_t>(orvane.processId()), SIGTERM);
  ASSERT_TRUE(orvane.waitForFinished(20000));
  EXPECT_EQ(orvane.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(orvane.exitCode(), 0);

  const QString saved = readAll(settings.fileName());
  EXPECT_TRUE(saved.startsWith("[Mine]\nkeep=1\n")) << saved.toStdString();
  EXPECT_TRUE(saved.contains("DSP=2\n"));
  EXPECT_TRUE(saved.contains("[IN_OUT]\n"));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutOpenGl, TerminatedProgram, ::testing::Bool());

// A settings file just at the read limit without its last line end: the
// save would pass the limit and is refused, the file stays as it was, and
// whoever sent the signal learns it from the exit code.
TEST(TerminatedWindow, AFailedSaveGivesANonZeroExitCode) {
  QTemporaryDir folder;
  const QString program = folder.filePath("orvane");
  ASSERT_TRUE(QFile::copy(ORVANE_BINARY_DIR "/src/orvane", program));
  QFile settings(folder.filePath("Settings.ini"));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  const QByteArray header("[L_R]\nDSP=2\n;");
  const QByteArray atLimit = header + QByteArray((1 << 20) - header.size(), 'x');
  settings.write(atLimit);
  settings.close();

  QProcess orvane;
  orvane.setProcessChannelMode(QProcess::ForwardedOutputChannel);
  orvane.start(program, {});
  ASSERT_TRUE(orvane.waitForStarted(10000));
  QElapsedTimer clock;
  clock.start();
  while (!catches(orvane.processId(), SIGTERM) && clock.elapsed() < 20000) QThread::msleep(20);
  ASSERT_TRUE(catches(orvane.processId(), SIGTERM));
  ::kill(static_cast<pid_t>(orvane.processId()), SIGTERM);
  ASSERT_TRUE(orvane.waitForFinished(20000));
  EXPECT_EQ(orvane.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(orvane.exitCode(), 1);
  EXPECT_TRUE(orvane.readAllStandardError().contains("larger than 1 MiB"));
  ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
  EXPECT_TRUE(settings.readAll() == atLimit);
}

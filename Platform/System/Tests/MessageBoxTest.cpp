/*
 * Checks the exact bytes a message box leaves on standard error, by swapping the descriptor for a
 * temporary file and reading that back.
 */
#include <System/MessageBox.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace kbe::System {
namespace {

// Points standard error at a temporary file for the scope and answers what was written.
class StderrCapture
{
public:
    StderrCapture() : m_file(std::tmpfile())
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        Restore();
        std::fclose(m_file);
    }
    // Ends the capture: standard error is restored first, so later output is not collected.
    std::string Text()
    {
        Restore();
        std::string text;
        std::rewind(m_file);
        for (int c; (c = std::fgetc(m_file)) != EOF;)
            text += char(c);
        return text;
    }

private:
    void Restore()
    {
        if (m_saved < 0)
            return;
        // Flushed while the descriptor still leads to the file; text still buffered would
        // otherwise come out on the real standard error.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    std::FILE* m_file;
    int m_saved = -1;
};

TEST(MessageBox, WritesCaptionAndTextAsOneUtf8Line)
{
    StderrCapture capture;
    ShowMessageBox(L"mode\uFF0Cnot \\ valid.", L"Error");
    EXPECT_EQ(capture.Text(), "Error: mode\xEF\xBC\x8Cnot \\ valid.\n");
}

} // namespace
} // namespace kbe::System

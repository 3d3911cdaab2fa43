#include "gateway/platform/AppendHandle.h"

#include "gateway/platform/WindowsText.h"

#include <windows.h>

namespace gateway {

namespace {

HANDLE handleOf(std::intptr_t native)
{
    return reinterpret_cast<HANDLE>(native);
}

std::string windowsError()
{
    return "Windows error " + std::to_string(::GetLastError());
}

// A write that stopped part-way (a disk that filled up) is taken back, so the file holds whole
// lines only and the next one is not glued to a torn one. Appends are made under the file's
// lock, so the last done bytes are this write's. The append handle may not set the file's end:
// the same file is opened for writing for that alone, also when it has been moved aside. What is
// said beyond the failure, if anything.
std::string dropPart(HANDLE file, DWORD done)
{
    if (done == 0) {
        return {};
    }
    struct Closing
    {
        HANDLE handle;
        ~Closing()
        {
            if (handle != INVALID_HANDLE_VALUE) {
                ::CloseHandle(handle);
            }
        }
    } writable{::ReOpenFile(file, GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0)};
    LARGE_INTEGER size{};
    if (writable.handle == INVALID_HANDLE_VALUE || !::GetFileSizeEx(writable.handle, &size)) {
        return "; part of it is left in the file (" + windowsError() + ")";
    }
    // Shorter than that: cut from outside meanwhile, nothing of this write is left.
    if (size.QuadPart < static_cast<LONGLONG>(done)) {
        return {};
    }
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size.QuadPart - static_cast<LONGLONG>(done);
    if (!::SetFileInformationByHandle(writable.handle, FileEndOfFileInfo, &end, sizeof end)) {
        return "; part of it is left in the file (" + windowsError() + ")";
    }
    return {};
}

} // namespace

AppendHandle AppendHandle::open(const std::string& path, std::string& reason)
{
    // Sharing delete lets the file be moved aside (by this program too) while it is open.
    HANDLE file = ::CreateFileW(widen(path).c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = windowsError();
        return {};
    }
    return AppendHandle(reinterpret_cast<std::intptr_t>(file));
}

void AppendHandle::close()
{
    if (isOpen()) {
        ::CloseHandle(handleOf(m_native));
        m_native = closed;
    }
}

std::string AppendHandle::write(std::string_view bytes)
{
    DWORD written = 0;
    if (!::WriteFile(handleOf(m_native), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr)) {
        const std::string reason = windowsError();
        return reason + dropPart(handleOf(m_native), written);
    }
    if (written != bytes.size()) {
        return "only part of it could be written" + dropPart(handleOf(m_native), written);
    }
    return {};
}

} // namespace gateway

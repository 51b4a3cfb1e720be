/*
 * Turns one refresh into a PNG held in memory and writes it to disk under a name that is still
 * free. The pixels go through WIC into a stream, the stream's bytes into a vector, and the vector
 * into a temporary file that is renamed to its final name. A failure while encoding travels as
 * formats::Refusal and becomes the result's error text. A failure while writing travels as a
 * Windows error code, which decides whether the Pictures folder is tried next.
 */
#include "app/windows/wic_screenshot.h"

#include <objbase.h>
#include <shlobj.h>
#include <wincodec.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "app/window/screenshot_name.h"
#include "formats/error.h"
#include "pc/geometry.h"

namespace torpak::windows {

namespace {

// The screenshot's pixel shape as a resolution: 96 dpi across, 80 down for 6:5.
constexpr double dpiAcross = 96.0 * window::screenshotXPixelsPerUnit / window::screenshotYPixelsPerUnit;
constexpr double dpiDown = 96.0;

// Owns one reference to a COM object and releases it at the end of the scope, also when check()
// throws. Copying is forbidden, since two holders would release the same reference twice.
template <class T>
struct Com {
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p) p->Release();
    }
    // The address for a creating call to fill. A pointer already held is not released first, so a
    // holder is to be filled once, while still null.
    T** out() { return &p; }
    T* operator->() const { return p; }
};

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    // The first call, without a buffer, measures the bytes needed; the second fills a string of
    // exactly that size. The length is passed in, so no terminating zero is counted.
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string systemMessage(DWORD error) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, which is why LocalFree must release it. IGNORE_INSERTS leaves placeholders such as
    // %1 alone, as there are no arguments for them.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = text ? text : L"";
    LocalFree(text);
    // System messages tend to end in a full stop and a line break, which would spoil a one-line
    // report. If nothing is left, code 5 reads "error 5".
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
        message.pop_back();
    if (message.empty()) return "error " + std::to_string(error);
    return utf8(message);
}

// A step of WIC's that failed ends the encoding with the screenshot's line.
void check(HRESULT result, const char* step) {
    if (SUCCEEDED(result)) return;
    char code[16];
    std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(result));
    throw formats::Refusal(std::string("PNG encoder: ") + step + " failed (HRESULT 0x" + code + ")");
}

bool nameTaken(const std::filesystem::path& path) {
    // A name is free just when the system says the file is not found; any other failure to look
    // counts as taken.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES || GetLastError() != ERROR_FILE_NOT_FOUND;
}

// Writes `png` under `target` by way of a temporary file in the same
// directory; false with the system's error when it cannot, ERROR_ALREADY_EXISTS
// when the name was taken meanwhile.
bool writeNew(const std::filesystem::path& target, const std::vector<uint8_t>& png, DWORD& error) {
    wchar_t temporary[MAX_PATH];
    const std::wstring dir = target.parent_path().wstring();
    // The 0 makes the system choose a unique name and create the empty file, hence
    // TRUNCATE_EXISTING below and the DeleteFileW on each later failure. A target without a
    // directory part uses the current directory.
    if (!GetTempFileNameW(dir.empty() ? L"." : dir.c_str(), L"tpk", 0, temporary)) {
        error = GetLastError();
        return false;
    }
    const HANDLE file =
        CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        DeleteFileW(temporary);
        return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, png.data(), static_cast<DWORD>(png.size()), &written, nullptr) &&
                    written == png.size() && FlushFileBuffers(file);
    // Read before CloseHandle, which may change the thread's last error.
    error = ok ? 0 : GetLastError();
    CloseHandle(file);
    // Without MOVEFILE_REPLACE_EXISTING the rename refuses a name that exists.
    if (ok && MoveFileExW(temporary, target.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    if (ok) error = GetLastError();
    DeleteFileW(temporary);
    return false;
}

std::filesystem::path picturesFolder() {
    wchar_t* path = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_CREATE, nullptr, &path))) folder = path;
    // The path is to be freed whether or not the call succeeded; freeing null does nothing.
    CoTaskMemFree(path);
    return folder;
}

// The first free name in `dir`: saved, or the error that stopped it.
window::SavedScreenshot saveIn(const std::filesystem::path& dir, const std::vector<uint8_t>& png, DWORD& error) {
    // A name that appeared between the check and the rename is reported as taken, not as a
    // failure. `error` keeps the code of the last failed write for the caller to judge.
    return window::saveUnderFirstFreeName(dir, nameTaken, [&](const std::filesystem::path& target, std::string& why) {
        if (writeNew(target, png, error)) return window::Written::done;
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return window::Written::nameTaken;
        why = utf8(target.wstring()) + ": cannot write: " + systemMessage(error);
        return window::Written::failed;
    });
}

// The PNG of `rgb` as WIC encodes it; throws formats::Refusal.
std::vector<uint8_t> encodeScreenshotPng(const uint32_t* rgb) {
    std::vector<uint32_t> pixels(static_cast<size_t>(pc::screenWidth) * pc::screenHeight);
    for (int y = 0; y < pc::screenHeight; ++y)
        for (int x = 0; x < pc::screenWidth; ++x)
            pixels[static_cast<size_t>(y) * pc::screenWidth + x] = window::screenshotPixel(rgb, x, y);

    // COM for this thread, until the objects below are released.
    struct Apartment {
        // Declared before the COM pointers, so that they are released first and CoUninitialize
        // runs last, also when a step throws. S_FALSE (COM already started on this thread) must be
        // balanced too, and SUCCEEDED includes it.
        const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        ~Apartment() {
            if (SUCCEEDED(started)) CoUninitialize();
        }
    } apartment;
    Com<IWICImagingFactory> factory;
    Com<IStream> stream;
    Com<IWICBitmapEncoder> encoder;
    Com<IWICBitmapFrameEncode> frame;
    check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(factory.out())),
          "starting WIC");
    // TRUE ties the memory block to the stream: it is freed with the last reference, so the PNG
    // has to be copied out before this function returns.
    check(CreateStreamOnHGlobal(nullptr, TRUE, stream.out()), "a stream in memory");
    check(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out()), "CreateEncoder");
    check(encoder->Initialize(stream.p, WICBitmapEncoderNoCache), "Initialize");
    check(encoder->CreateNewFrame(frame.out(), nullptr), "CreateNewFrame");
    check(frame->Initialize(nullptr), "the frame");
    check(frame->SetSize(pc::screenWidth, pc::screenHeight), "SetSize");
    check(frame->SetResolution(dpiAcross, dpiDown), "SetResolution");
    // 0x00RRGGBB words are B, G, R, X bytes: WIC's 32bppBGR.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
    // The call writes back the format the encoder will really take, so `format` is compared again
    // afterwards.
    check(frame->SetPixelFormat(&format), "SetPixelFormat");
    if (format != GUID_WICPixelFormat32bppBGR) {
        // The encoder wants another layout (24-bit BGR, as PNG stores RGB): converted here.
        std::vector<uint8_t> bgr(pixels.size() * 3);
        for (size_t i = 0; i < pixels.size(); ++i) {
            // Lowest byte first: 0x00112233 becomes 33, 22, 11 in memory.
            bgr[i * 3 + 0] = static_cast<uint8_t>(pixels[i]);
            bgr[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
            bgr[i * 3 + 2] = static_cast<uint8_t>(pixels[i] >> 16);
        }
        if (format != GUID_WICPixelFormat24bppBGR) throw formats::Refusal("PNG encoder: no 24-bit or 32-bit BGR");
        check(frame->WritePixels(pc::screenHeight, pc::screenWidth * 3, static_cast<UINT>(bgr.size()), bgr.data()),
              "WritePixels");
    } else {
        check(frame->WritePixels(pc::screenHeight, pc::screenWidth * 4, static_cast<UINT>(pixels.size() * 4),
                                 reinterpret_cast<BYTE*>(pixels.data())),
              "WritePixels");
    }
    // The frame has to be committed before its encoder; the stream holds the whole PNG only after
    // both.
    check(frame->Commit(), "committing the frame");
    check(encoder->Commit(), "committing the file");
    HGLOBAL memory = nullptr;
    check(GetHGlobalFromStream(stream.p, &memory), "the stream");
    STATSTG stat{};
    // The memory block may be larger than what was written to it, so the length comes from the
    // stream. NONAME spares a name string that would have to be freed.
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<uint8_t> png;
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(memory));
    if (bytes) png.assign(bytes, bytes + stat.cbSize.QuadPart);
    GlobalUnlock(memory);
    return png;
}

}   // namespace

window::SavedScreenshot saveScreenshotPng(const uint32_t* rgb) {
    window::SavedScreenshot result;
    std::vector<uint8_t> png;
    try {
        png = encodeScreenshotPng(rgb);
    } catch (const formats::Refusal& e) {
        result.error = e.what();
        return result;
    }
    if (png.empty()) return result;
    // The starting directory (the current one: nothing moves it), unless it cannot be written.
    DWORD error = 0;
    std::error_code unknown;
    const std::filesystem::path start = std::filesystem::current_path(unknown);
    result = saveIn(unknown ? std::filesystem::path(L".") : start, png, error);
    // Another directory helps against a denied or write-protected one. Other errors, such as a
    // full disk, are reported as they are.
    if (result.saved || (error != ERROR_ACCESS_DENIED && error != ERROR_WRITE_PROTECT)) return result;
    const std::filesystem::path pictures = picturesFolder();
    if (pictures.empty()) return result;
    return saveIn(pictures, png, error);
}

}   // namespace torpak::windows

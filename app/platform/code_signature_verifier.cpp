/*
 * Decides whether an installer file carries an accepted signature from the expected publisher. On
 * Windows, WinVerifyTrust judges the file first, and only then is the signer's name read from the
 * state that call left open and compared; the state is closed last. On other systems every file is
 * refused with a reason.
 */
#include "platform/code_signature_verifier.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
// windows.h first: the trust headers depend on it.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
#ifdef _MSC_VER
#pragma comment(lib, "wintrust.lib")
#pragma comment(lib, "crypt32.lib")
#endif
#endif

namespace {

#ifdef Q_OS_WIN
// The signer's display name of a signature WinVerifyTrust has just accepted.
QString signerName(HANDLE stateData) {
    CRYPT_PROVIDER_DATA *provider = WTHelperProvDataFromStateData(stateData);
    if (!provider) return {};
    CRYPT_PROVIDER_SGNR *signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    // Element 0 of the chain is the signer's own certificate. Each missing link on the way gives
    // an empty name, which can't match because verify has already refused an empty publisher.
    if (!signer || signer->csCertChain == 0 || !signer->pasCertChain || !signer->pasCertChain[0].pCert) return {};
    wchar_t name[512] = {};
    CertGetNameStringW(signer->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
    return QString::fromWCharArray(name);
}

class AuthenticodeVerifier : public CodeSignatureVerifier {
public:
    Result verify(const QString &filePath, const QString &expectedPublisher) const override {
        const QString publisher = expectedPublisher.trimmed();
        if (publisher.isEmpty()) return {false, QStringLiteral("Chưa cấu hình nhà phát hành được tin cậy")};
        if (!QFileInfo(filePath).isFile()) return {false, QStringLiteral("Không tìm thấy tệp cài đặt")};

        // Must outlive both WinVerifyTrust calls, since pcwszFilePath only points into this
        // string.
        const std::wstring path = QDir::toNativeSeparators(filePath).toStdWString();
        WINTRUST_FILE_INFO file{};
        file.cbStruct = sizeof(file);
        file.pcwszFilePath = path.c_str();
        WINTRUST_DATA data{};
        data.cbStruct = sizeof(data);
        data.dwUIChoice = WTD_UI_NONE;
        // Revocation is checked along the whole chain, so a revoked intermediate certificate fails
        // the file as well.
        data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
        data.dwUnionChoice = WTD_CHOICE_FILE;
        data.pFile = &file;
        data.dwStateAction = WTD_STATEACTION_VERIFY;
        data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN;
        GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
        const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

        Result result;
        if (status != ERROR_SUCCESS) {
            // The cast keeps the bits of a negative LONG, so TRUST_E_NOSIGNATURE reads 0x800b0100
            // instead of a minus number.
            result.reason = QStringLiteral("Chữ ký số của tệp cài đặt không hợp lệ (mã 0x%1)")
                                .arg(quint32(status), 8, 16, QLatin1Char('0'));
        } else {
            const QString signer = signerName(data.hWVTStateData);
            // An exact, case-sensitive match: "Example Ltd" does not pass for "Example Ltd.". Only
            // the expected name was trimmed.
            if (signer == publisher) result.valid = true;
            else result.reason = QStringLiteral("Tệp cài đặt không do nhà phát hành được tin cậy ký");
        }
        // The verify call allocated state that signerName reads, so it is released only now, and
        // on the refused path too; skipping this would leak it.
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
        return result;
    }
};
#else
class UnsupportedVerifier : public CodeSignatureVerifier {
public:
    Result verify(const QString &, const QString &) const override {
        return {false, QStringLiteral("Hệ điều hành này không kiểm tra được chữ ký số của tệp cài đặt")};
    }
};
#endif

}  // namespace

std::shared_ptr<CodeSignatureVerifier> CodeSignatureVerifier::platformDefault() {
#ifdef Q_OS_WIN
    return std::make_shared<AuthenticodeVerifier>();
#else
    return std::make_shared<UnsupportedVerifier>();
#endif
}

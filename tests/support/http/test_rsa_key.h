#pragma once

#include <QByteArray>
#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

// A throwaway RSA key made for one test run: its PEM private key, and a check of an RS256
// signature with its public half.
class TestRsaKey {
public:
    explicit TestRsaKey(unsigned bits = 2048) : m_key(EVP_RSA_gen(bits)) {}
    ~TestRsaKey() { EVP_PKEY_free(m_key); }
    TestRsaKey(const TestRsaKey &) = delete;
    TestRsaKey &operator=(const TestRsaKey &) = delete;

    bool valid() const { return m_key != nullptr; }

    // PKCS#8 "BEGIN PRIVATE KEY", the form Google's key files carry; with a pass phrase when given.
    QByteArray privatePem(const QByteArray &passphrase = {}) const {
        BIO *bio = BIO_new(BIO_s_mem());
        const EVP_CIPHER *cipher = passphrase.isEmpty() ? nullptr : EVP_aes_256_cbc();
        PEM_write_bio_PKCS8PrivateKey(bio, m_key, cipher, passphrase.isEmpty() ? nullptr : const_cast<char *>(passphrase.constData()),
                                      int(passphrase.size()), nullptr, nullptr);
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        QByteArray pem(data, size);
        BIO_free(bio);
        return pem;
    }

    bool verifyRs256(const QByteArray &data, const QByteArray &signature) const {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, m_key) == 1 &&
                  EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(signature.constData()),
                                   size_t(signature.size()), reinterpret_cast<const unsigned char *>(data.constData()),
                                   size_t(data.size())) == 1;
        EVP_MD_CTX_free(ctx);
        return ok;
    }

private:
    EVP_PKEY *m_key;
};

// The test run's way to have its own wine prefix trust a CA, and forget it again: adds the
// DER certificate FILE to the current user's root store, or removes it from there. The
// store is opened as the registry store it is: through the system store (a collection), a
// removal reports success and leaves the certificate where it was.
//
//   trust_certificate.exe add FILE
//   trust_certificate.exe remove FILE
//
// Status 0 when done, 1 otherwise (with the system's words on the standard error).

#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "trust_certificate: %s failed (%lu)\n", what, GetLastError());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "add") != 0 && std::strcmp(argv[1], "remove") != 0)) {
    std::fprintf(stderr, "usage: trust_certificate.exe add|remove FILE\n");
    return 1;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  if (bytes.empty()) {
    std::fprintf(stderr, "trust_certificate: %s is empty or unreadable\n", argv[2]);
    return 1;
  }
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                   CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (store == nullptr) return Fail("opening the root store");
  int status = 0;
  if (std::strcmp(argv[1], "add") == 0) {
    if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, bytes.data(),
                                          static_cast<DWORD>(bytes.size()),
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      status = Fail("adding the certificate");
    }
  } else {
    PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, bytes.data(),
                                                         static_cast<DWORD>(bytes.size()));
    if (wanted == nullptr) {
      status = Fail("reading the certificate");
    } else {
      PCCERT_CONTEXT held = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                       CERT_FIND_EXISTING, wanted, nullptr);
      // Deleting frees the context it deletes; a certificate that is not there is gone.
      if (held != nullptr && !CertDeleteCertificateFromStore(held)) {
        status = Fail("removing the certificate");
      }
      CertFreeCertificateContext(wanted);
    }
  }
  CertCloseStore(store, 0);
  return status;
}

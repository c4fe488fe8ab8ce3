#pragma once

// The throw-away PKI that the build makes for the HTTPS tests (tools/make-certs.sh).

#include <string>

#ifndef KELMORA_TEST_CERT_DIR
#error "link the kelmora_test_certs_dir target"
#endif

namespace testsite {

// A file of the test PKI, by name: ca.pem; otherca.pem, a second CA; ca-dir, a hashed directory
// holding ca.pem; and NAME.pem with NAME.key for the server certificates localhost (valid),
// otherhost (for other.example only), expired (2020 only), untrusted (self-signed), cn-only and
// cn-only-ip (a common name of localhost or 127.0.0.1 and no subjectAltName) and ip-only (a
// subjectAltName of 127.0.0.1 only).
inline std::string cert_path(const std::string &file) {
    return std::string(KELMORA_TEST_CERT_DIR) + "/" + file;
}

} // namespace testsite

#pragma once
// Enciphered model files (.enc): an ONNX model sealed with the model access key.
//
// Layout, all integers little-endian:
//
//   offset  size  field
//        0     8  magic "QLMMODEL"
//        8     4  format version, 1
//       12    16  key check: the first 16 bytes of HMAC-SHA256(mac_key, "quilmo model key check")
//       28    16  initial counter block of AES-256-CTR (the IV)
//       44     8  plaintext length L in bytes
//       52     L  ciphertext: the ONNX model bytes, AES-256-CTR under enc_key
//     52+L    32  tag: HMAC-SHA256(mac_key, bytes 0 .. 52+L-1)
//
// Keys: enc_key = SHA-256(0x01 || access key), mac_key = SHA-256(0x02 || access
// key), the access key taken as its UTF-8 bytes. The tag covers the header and
// the ciphertext (encrypt-then-MAC), so a damaged or truncated file is refused
// before anything is deciphered; the key check tells a wrong key apart from
// damage. The IV is the first 16 bytes of HMAC-SHA256(mac_key, plaintext), so
// enciphering the same model with the same key gives the same file (the
// shipped files are reproducible) while distinct models never share an IV.
//
// The access key is a setting of the package ("model_access_key" in
// extension.json); it is never logged.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace modelutils {

using Bytes = std::vector<std::uint8_t>;

// Why a file could not be deciphered.
class ModelFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Seals `plaintext` with the access key into the .enc layout above.
Bytes encipher_model(const Bytes& plaintext, const std::string& access_key);

// Opens a sealed model. Throws ModelFileError with the reason: not a model file
// (magic), an unknown version, a wrong access key, or a damaged file (length or
// tag). `source` names the file in messages.
Bytes decipher_model(const Bytes& sealed, const std::string& access_key, const std::string& source = "model");

}  // namespace modelutils

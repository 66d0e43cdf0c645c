# A throw-away code-signing certificate for the signing tests; source this file.
#
# make_test_certificate PASSWORD: in the current folder, a test CA (ca.pem)
# and a code-signing certificate from it, "HostSwitch test signer", with its
# key in signer.pfx under PASSWORD.
make_test_certificate() {
  local password="$1"
  quiet() { "$@" >/dev/null 2>&1; }
  quiet openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=HostSwitch test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
    -keyout ca.key -out ca.pem
  quiet openssl req -newkey rsa:2048 -nodes -subj "/CN=HostSwitch test signer" -keyout signer.key -out signer.csr
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
  quiet openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile signer.ext \
    -out signer.pem
  quiet openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -passout "pass:$password" \
    -out signer.pfx
}

# random_password: a fresh password for one test.
random_password() { echo "pw-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"; }

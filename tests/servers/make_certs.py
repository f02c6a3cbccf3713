#!/usr/bin/python3
"""Makes a test certificate authority and server certificates signed by it.

Usage: make_certs.py FOLDER
Writes ca.pem (the authority, to trust through SSL_CERT_FILE), good.pem (key and certificate
for localhost, valid now) and expired.pem (the same name, expired yesterday).
"""
import datetime
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID


def name(common):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common)])


def pem_key(key):
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL,
                             serialization.NoEncryption())


def main():
    folder = sys.argv[1]
    now = datetime.datetime.now(datetime.timezone.utc)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca = (x509.CertificateBuilder().subject_name(name("Quillon Test CA")).issuer_name(name("Quillon Test CA"))
          .public_key(ca_key.public_key()).serial_number(1)
          .not_valid_before(now - datetime.timedelta(days=10)).not_valid_after(now + datetime.timedelta(days=10))
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .sign(ca_key, hashes.SHA256()))
    with open(os.path.join(folder, "ca.pem"), "wb") as f:
        f.write(ca.public_bytes(serialization.Encoding.PEM))

    def server(file, serial, before, after):
        key = ec.generate_private_key(ec.SECP256R1())
        cert = (x509.CertificateBuilder().subject_name(name("localhost")).issuer_name(ca.subject)
                .public_key(key.public_key()).serial_number(serial).not_valid_before(before).not_valid_after(after)
                .add_extension(x509.SubjectAlternativeName([x509.DNSName("localhost")]), critical=False)
                .sign(ca_key, hashes.SHA256()))
        with open(os.path.join(folder, file), "wb") as f:
            f.write(pem_key(key) + cert.public_bytes(serialization.Encoding.PEM))

    server("good.pem", 2, now - datetime.timedelta(days=1), now + datetime.timedelta(days=5))
    server("expired.pem", 3, now - datetime.timedelta(days=5), now - datetime.timedelta(days=1))


if __name__ == "__main__":
    main()

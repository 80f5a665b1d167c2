#!/usr/bin/python3
# Sends one PUT of a file to an S3-style store, signed by botocore's own S3 SigV4 signer (Debian's
# python3-botocore), and prints the answer as JSON:
#   botocore_put.py REQUEST.json
# REQUEST.json: {"url", "body_file", "access_key", "secret_key", "token", "region", "ca_file",
#                "content_md5" (optional: the file's own when absent)}
# Output: {"status", "body"}
import base64
import hashlib
import http.client
import json
import ssl
import sys
from urllib.parse import urlsplit

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

spec = json.load(open(sys.argv[1]))
with open(spec["body_file"], "rb") as f:
    body = f.read()
md5 = spec.get("content_md5") or base64.b64encode(hashlib.md5(body).digest()).decode()
request = AWSRequest(method="PUT", url=spec["url"], data=body,
                     headers={"Content-MD5": md5, "Content-Type": "application/octet-stream"})
S3SigV4Auth(Credentials(spec["access_key"], spec["secret_key"], spec.get("token") or None), "s3",
            spec["region"]).add_auth(request)
parts = urlsplit(spec["url"])
context = ssl.create_default_context(cafile=spec["ca_file"])
connection = http.client.HTTPSConnection(parts.hostname, parts.port, context=context, timeout=20)
connection.request("PUT", parts.path, body=body, headers=dict(request.headers.items()))
answer = connection.getresponse()
json.dump({"status": answer.status, "body": answer.read().decode("utf-8", "replace")}, sys.stdout)

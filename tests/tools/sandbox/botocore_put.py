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

wanted = json.load(open(sys.argv[1]))
with open(wanted["body_file"], "rb") as f:
    body = f.read()
md5 = wanted.get("content_md5") or base64.b64encode(hashlib.md5(body).digest()).decode()
request = AWSRequest(method="PUT", url=wanted["url"], data=body,
                     headers={"Content-MD5": md5, "Content-Type": "application/octet-stream"})
S3SigV4Auth(Credentials(wanted["access_key"], wanted["secret_key"], wanted.get("token") or None), "s3",
            wanted["region"]).add_auth(request)
parts = urlsplit(wanted["url"])
context = ssl.create_default_context(cafile=wanted["ca_file"])
connection = http.client.HTTPSConnection(parts.hostname, parts.port, context=context, timeout=20)
connection.request("PUT", parts.path, body=body, headers=dict(request.headers.items()))
answer = connection.getresponse()
json.dump({"status": answer.status, "body": answer.read().decode("utf-8", "replace")}, sys.stdout)

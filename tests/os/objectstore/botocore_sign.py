#!/usr/bin/python3
# Signs one request with botocore's own S3 SigV4 signer and prints what it produced, as JSON:
#   botocore_sign.py REQUEST.json
# REQUEST.json: {"method", "url", "headers": {name: value}, "body_file", "access_key", "secret_key",
#                "token", "region", "timestamp": "yyyymmddThhmmssZ"}
# Output: {"authorization", "headers": {name: value}, "version"}
import datetime
import json
import sys
from unittest import mock

import botocore
from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

wanted = json.load(open(sys.argv[1]))
with open(wanted["body_file"], "rb") as f:
    body = f.read()
fixed = datetime.datetime.strptime(wanted["timestamp"], "%Y%m%dT%H%M%SZ")


class FixedDatetime(datetime.datetime):
    @classmethod
    def utcnow(cls):
        return fixed

    @classmethod
    def now(cls, tz=None):
        return fixed.replace(tzinfo=tz) if tz else fixed


request = AWSRequest(method=wanted["method"], url=wanted["url"], data=body, headers=wanted.get("headers", {}))
credentials = Credentials(wanted["access_key"], wanted["secret_key"], wanted.get("token") or None)
signer = S3SigV4Auth(credentials, "s3", wanted["region"])
with mock.patch.object(botocore.auth.datetime, "datetime", FixedDatetime):
    signer.add_auth(request)
json.dump({"authorization": request.headers["Authorization"],
           "headers": {k: v for k, v in request.headers.items()},
           "version": botocore.__version__}, sys.stdout)

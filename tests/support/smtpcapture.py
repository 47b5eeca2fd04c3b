#!/usr/bin/python3
"""A loopback SMTP server for the tests: writes every message it accepts
to <dir>/<n>.json (envelope, headers, decoded subject and body, raw text)
and prints "PORT <n>" once it listens. Needs Debian's python3-aiosmtpd."""
import argparse
import asyncio
import email
import email.header
import email.policy
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--security", choices=["none", "starttls", "tls"], default="none")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--user")
    ap.add_argument("--password")
    ap.add_argument("--refuse-mail", help="the reply to every MAIL FROM, e.g. a 554 refusal")
    ap.add_argument("--data-delay", type=float, default=0,
                    help="seconds between taking a message and answering its end of data")
    args = ap.parse_args()

    count = 0

    class Handler:
        async def handle_MAIL(self, server, session, envelope, address, mail_options):
            if args.refuse_mail:
                return args.refuse_mail
            envelope.mail_from = address
            envelope.mail_options.extend(mail_options)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            nonlocal count
            count += 1
            raw = envelope.original_content or envelope.content
            msg = email.message_from_bytes(raw, policy=email.policy.default)
            body = msg.get_body(("plain",))
            record = {
                "mail_from": envelope.mail_from,
                "rcpt_tos": envelope.rcpt_tos,
                "headers": [[k, str(v)] for k, v in msg.items()],
                "raw_headers": raw.split(b"\r\n\r\n", 1)[0].decode("utf-8", "replace"),
                "subject": str(msg["subject"]),
                "body": body.get_content() if body is not None else "",
                "authenticated": bool(getattr(session, "authenticated", False)),
            }
            tmp = os.path.join(args.dir, "%d.tmp" % count)
            with open(tmp, "w", encoding="utf-8") as f:
                json.dump(record, f)
            os.rename(tmp, os.path.join(args.dir, "%d.json" % count))
            await asyncio.sleep(args.data_delay)
            return "250 OK queued as %d" % count

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (auth_data.login.decode() == args.user and auth_data.password.decode() == args.password)
        return AuthResult(success=ok, handled=False)

    context = None
    if args.security != "none":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    def factory():
        kw = dict(hostname="testserver", authenticator=authenticator if args.user else None,
                  auth_required=bool(args.user), auth_require_tls=args.security == "starttls")
        if args.security == "starttls":
            kw.update(tls_context=context, require_starttls=True)
        return SMTP(Handler(), **kw)

    async def serve():
        server = await asyncio.get_running_loop().create_server(
            factory, "127.0.0.1", 0, ssl=context if args.security == "tls" else None)
        print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
        await server.serve_forever()

    try:
        asyncio.run(serve())
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())

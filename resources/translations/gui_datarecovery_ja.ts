<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>RdkDRMessageHelper</name>
    <message>
        <source>Note!</source>
        <translation>注意</translation>
    </message>
    <message>
        <source>Please note:				</source>
        <translation>ご注意ください:				</translation>
    </message>
    <message>
        <source>Warning!</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Error!</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>An Error has been detected.				</source>
        <translation>エラーが発生しました。				</translation>
    </message>
    <message>
        <source>Reason : </source>
        <translation>原因: </translation>
    </message>
    <message>
        <source>Invalid</source>
        <translation>無効</translation>
    </message>
    <message>
        <source>RAW</source>
        <translation>RAW</translation>
    </message>
    <message>
        <source>[no label]</source>
        <translation>[ラベルなし]</translation>
    </message>
    <message>
        <source>Disk</source>
        <translation>ディスク</translation>
    </message>
</context>
</TS>

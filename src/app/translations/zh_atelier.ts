<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh">
<context>
    <name>QObject</name>
    <message>
        <source>Loading file...(%1/%2)</source>
        <translation>正在加载文件...(%1/%2)</translation>
    </message>
</context>
<context>
    <name>atelier::KorvaniAtelier</name>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>You must restart Korvani Atelier to switch to the new language.
Do you want to restart now?</source>
        <translation>您必须重新启动 Korvani Atelier 才能切换到新语言。
是否立即重新启动？</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
</context>
</TS>

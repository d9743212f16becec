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
</context>
</TS>

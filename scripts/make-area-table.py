#!/usr/bin/python3
"""Writes the area table: the bundle's copy of the province/city/district file (resources/area.json)
and the rows the sandbox's division table starts from (tools/sandbox/AreaRows.inc).

A representative part of the national administrative division table (GB/T 2260 codes): six
provinces and municipalities, some of their cities and every district of those cities. Names and
codes are the published ones as of 2021 (Hangzhou after its district changes of that year). The
municipalities keep one city row under their own name, as the area pickers show them. Deterministic;
run from the checkout root."""
import json
import pathlib

# (code, name, [(code, name, [(code, name), ...]), ...])
TABLE = [
    ("330000", "浙江省", [
        ("330100", "杭州市", [
            ("330102", "上城区"), ("330105", "拱墅区"), ("330106", "西湖区"), ("330108", "滨江区"),
            ("330109", "萧山区"), ("330110", "余杭区"), ("330111", "富阳区"), ("330112", "临安区"),
            ("330113", "临平区"), ("330114", "钱塘区"), ("330122", "桐庐县"), ("330127", "淳安县"),
            ("330182", "建德市")]),
        ("330200", "宁波市", [
            ("330203", "海曙区"), ("330205", "江北区"), ("330206", "北仑区"), ("330211", "镇海区"),
            ("330212", "鄞州区"), ("330213", "奉化区"), ("330225", "象山县"), ("330226", "宁海县"),
            ("330281", "余姚市"), ("330282", "慈溪市")]),
        ("330300", "温州市", [
            ("330302", "鹿城区"), ("330303", "龙湾区"), ("330304", "瓯海区"), ("330305", "洞头区"),
            ("330324", "永嘉县"), ("330326", "平阳县"), ("330327", "苍南县"), ("330328", "文成县"),
            ("330329", "泰顺县"), ("330381", "瑞安市"), ("330382", "乐清市"), ("330383", "龙港市")]),
        ("330400", "嘉兴市", [
            ("330402", "南湖区"), ("330411", "秀洲区"), ("330421", "嘉善县"), ("330424", "海盐县"),
            ("330481", "海宁市"), ("330482", "平湖市"), ("330483", "桐乡市")]),
        ("330600", "绍兴市", [
            ("330602", "越城区"), ("330603", "柯桥区"), ("330604", "上虞区"), ("330624", "新昌县"),
            ("330681", "诸暨市"), ("330683", "嵊州市")]),
    ]),
    ("110000", "北京市", [
        ("110100", "北京市", [
            ("110101", "东城区"), ("110102", "西城区"), ("110105", "朝阳区"), ("110106", "丰台区"),
            ("110107", "石景山区"), ("110108", "海淀区"), ("110109", "门头沟区"), ("110111", "房山区"),
            ("110112", "通州区"), ("110113", "顺义区"), ("110114", "昌平区"), ("110115", "大兴区"),
            ("110116", "怀柔区"), ("110117", "平谷区"), ("110118", "密云区"), ("110119", "延庆区")]),
    ]),
    ("310000", "上海市", [
        ("310100", "上海市", [
            ("310101", "黄浦区"), ("310104", "徐汇区"), ("310105", "长宁区"), ("310106", "静安区"),
            ("310107", "普陀区"), ("310109", "虹口区"), ("310110", "杨浦区"), ("310112", "闵行区"),
            ("310113", "宝山区"), ("310114", "嘉定区"), ("310115", "浦东新区"), ("310116", "金山区"),
            ("310117", "松江区"), ("310118", "青浦区"), ("310120", "奉贤区"), ("310151", "崇明区")]),
    ]),
    ("320000", "江苏省", [
        ("320100", "南京市", [
            ("320102", "玄武区"), ("320104", "秦淮区"), ("320105", "建邺区"), ("320106", "鼓楼区"),
            ("320111", "浦口区"), ("320113", "栖霞区"), ("320114", "雨花台区"), ("320115", "江宁区"),
            ("320116", "六合区"), ("320117", "溧水区"), ("320118", "高淳区")]),
        ("320500", "苏州市", [
            ("320505", "虎丘区"), ("320506", "吴中区"), ("320507", "相城区"), ("320508", "姑苏区"),
            ("320509", "吴江区"), ("320581", "常熟市"), ("320582", "张家港市"), ("320583", "昆山市"),
            ("320585", "太仓市")]),
    ]),
    ("440000", "广东省", [
        ("440100", "广州市", [
            ("440103", "荔湾区"), ("440104", "越秀区"), ("440105", "海珠区"), ("440106", "天河区"),
            ("440111", "白云区"), ("440112", "黄埔区"), ("440113", "番禺区"), ("440114", "花都区"),
            ("440115", "南沙区"), ("440117", "从化区"), ("440118", "增城区")]),
        ("440300", "深圳市", [
            ("440303", "罗湖区"), ("440304", "福田区"), ("440305", "南山区"), ("440306", "宝安区"),
            ("440307", "龙岗区"), ("440308", "盐田区"), ("440309", "龙华区"), ("440310", "坪山区"),
            ("440311", "光明区")]),
    ]),
    ("510000", "四川省", [
        ("510100", "成都市", [
            ("510104", "锦江区"), ("510105", "青羊区"), ("510106", "金牛区"), ("510107", "武侯区"),
            ("510108", "成华区"), ("510112", "龙泉驿区"), ("510113", "青白江区"), ("510114", "新都区"),
            ("510115", "温江区"), ("510116", "双流区"), ("510117", "郫都区")]),
    ]),
]


def rows():
    """(code, name, parent) in file order: provinces, then each province's cities, then districts."""
    out = []
    for pcode, pname, cities in TABLE:
        out.append((pcode, pname, "1"))
    for pcode, _, cities in TABLE:
        for ccode, cname, _ in cities:
            out.append((ccode, cname, pcode))
    for _, _, cities in TABLE:
        for ccode, _, districts in cities:
            for dcode, dname in districts:
                out.append((dcode, dname, ccode))
    return out


def area_file():
    area = {}
    for code, name, parent in rows():
        area.setdefault(parent, []).append({"areaId": code, "areaName": name, "fatherAreaId": parent})
    return {"addressArea": area}


def main():
    codes = [r[0] for r in rows()]
    assert len(codes) == len(set(codes)), "a code appears twice"
    pathlib.Path("resources/area.json").write_text(
        json.dumps(area_file(), ensure_ascii=False, separators=(",", ":")) + "\n", encoding="utf-8")
    lines = ["// Generated by scripts/make-area-table.py: the division table the sandbox starts from",
             "// (code, name, enclosing code; provinces under \"1\")."]
    lines += ['{"%s", "%s", "%s"},' % r for r in rows()]
    pathlib.Path("tools/sandbox/AreaRows.inc").write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
